#include "DesktopChecks.h"

// The built-in companion on the X11 desktop: where she stands, and that the desktop stays clickable.

namespace {

// Where a rectangle of the 1920 × 1080 built-in videos lands on a monitor: aspect fill, centred, cropped.
QRect onMonitor(const QRect &monitor, const QRectF &inFrame) {
    const double scale = std::max(monitor.width() / 1920.0, monitor.height() / 1080.0);
    const QPointF origin(monitor.x() + (monitor.width() - 1920 * scale) / 2,
                         monitor.y() + (monitor.height() - 1080 * scale) / 2);
    return QRectF(origin + inFrame.topLeft() * scale, inFrame.size() * scale).toAlignedRect() & monitor;
}

// The rendered figure never leaves this part of the frame once she has entered.
const QRect figureArea(1180, 540, 560, 420);

} // namespace

// The program's top-level windows that cover a monitor exactly: its full-display panels, readied or shown.
QStringList monitorWindows() {
    QStringList found;
    for (const QString &window : windowsOfClass(QStringLiteral("restova"))) {
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        const auto number = [&info](const char *label) {
            const auto match =
                QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        const QRect geometry(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                             number("Height"));
        if (monitors().contains(geometry)) {
            found << window;
        }
    }
    return found;
}

enum class SceneStart { preview, scheduled };

class BuiltInOnDesktop : public DesktopTest, public ::testing::WithParamInterface<SceneStart> {};

TEST_P(BuiltInOnDesktop, companionMovesInTheLowerRightAndTheDesktopStaysClickable) {
    waitForCompositor(true);
    ClickRecorder below(QRect(monitors()[0].topLeft() + QPoint(60, 860), QSize(200, 150)));
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));

    // A fresh home without packages, and the media the build put beside the program: the scene comes
    // from the menu's preview, or from a water plan that falls due six seconds after the start.
    QStringList arguments{QStringLiteral("--preview-water")};
    if (GetParam() == SceneStart::scheduled) {
        arguments.clear();
        QSettingsStore store(QSettingsStore::standardPath());
        const Instant due = instantFromDateTime(QDateTime::currentDateTimeUtc()) + 6.0;
        store.setObject(ScheduleKeys::plans,
                        encodeSavedPlans({SavedReminderPlan{ActionID::water(), ReminderPlan{true, 30, due}, false}}));
        store.sync();
    }
    RestovaProcess restova(arguments, {{QStringLiteral("RESTOVA_MEDIA_DIR"), QString()}});
    if (GetParam() == SceneStart::scheduled) {
        // Before it falls due, a panel per monitor is readied, showing nothing; the scene then fills those.
        QStringList readied;
        QElapsedTimer waited;
        waited.start();
        while (readied.size() < monitors().size() && waited.elapsed() < 9000 &&
               !restova.log().contains(QLatin1String("Restova showed"))) {
            QTest::qWait(100);
            readied = monitorWindows();
        }
        ASSERT_EQ(readied.size(), monitors().size()) << restova.log().toStdString();
        const QImage before = screenshot(QStringLiteral("builtin-water-readied"));
        EXPECT_FALSE(restova.log().contains(QLatin1String("Restova showed"))) << "the shot may show the scene";
        for (const QRect &monitor : monitors()) {
            EXPECT_EQ(changedPixels(before, monitor), 0) << "a readied panel shows on the monitor at " << monitor.x();
        }
        // They are above the user's window, and its clicks still reach it.
        clickAt(below.geometry().center());
        QTRY_COMPARE_WITH_TIMEOUT(below.clicks, 1, 3000);
        ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova playing water.mov, idle: water-idle.mov")))
            << restova.log().toStdString();
        QTRY_COMPARE_WITH_TIMEOUT(reminderPanels().size(), monitors().size(), 3000);
        QStringList shown = reminderPanels();
        shown.sort();
        readied.sort();
        EXPECT_EQ(shown, readied);
    }
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova playing water.mov, idle: water-idle.mov")))
        << restova.log().toStdString();
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova switched to looping idle video"), 15000))
        << restova.log().toStdString();
    QTest::qWait(600);
    // Named by how the scene started, so the shots of a failed start are not overwritten by the next one.
    const QString start = GetParam() == SceneStart::scheduled ? QStringLiteral("scheduled") : QStringLiteral("preview");
    const QImage first = screenshot(QStringLiteral("builtin-water-%1-1").arg(start));
    const QList<QRect> own = ownWindows();
    // Pixels of a monitor that differ between the first shot and a later one: inside the figure, and elsewhere.
    struct Movement {
        int inside = 0;
        int elsewhere = 0;
    };
    auto movement = [&](const QImage &later, const QRect &monitor) {
        const QRect figure = onMonitor(monitor, figureArea);
        Movement moved;
        for (int y = monitor.top() + 40; y <= monitor.bottom(); ++y) {
            for (int x = monitor.left(); x <= monitor.right(); ++x) {
                if (std::any_of(own.begin(), own.end(), [x, y](const QRect &r) { return r.contains(x, y); })) {
                    continue;
                }
                if (first.pixel(x, y) != later.pixel(x, y)) {
                    (figure.contains(x, y) ? moved.inside : moved.elsewhere) += 1;
                }
            }
        }
        return moved;
    };
    // The idle loop rests between its gestures: shots until one catches her moving on every monitor, for a little
    // longer than one loop.
    const QList<QRect> shownMonitors = monitors();
    QImage second;
    QElapsedTimer waited;
    waited.start();
    do {
        QTest::qWait(250);
        second = screenshot(QStringLiteral("builtin-water-%1-2").arg(start));
    } while (waited.elapsed() < 5000 &&
             std::any_of(shownMonitors.begin(), shownMonitors.end(),
                         [&](const QRect &monitor) { return movement(second, monitor).inside <= 30; }));

    for (const QRect &monitor : shownMonitors) {
        SCOPED_TRACE(QStringLiteral("monitor at %1").arg(monitor.x()).toStdString());
        const QRect figure = onMonitor(monitor, figureArea);
        // She stands in the lower right quarter of the monitor.
        EXPECT_GT(figure.left(), monitor.center().x());
        EXPECT_GT(figure.top(), monitor.center().y());
        // Her dark hair and the white dots of her head band are on screen.
        EXPECT_GT(findColour(first, figure, QColor(0x29, 0x21, 0x38), 6).count, 2000);
        EXPECT_GT(findColour(first, figure, Qt::white, 2).count, 200);
        // Everywhere else the desktop shows unchanged, in both shots; inside the figure the two differ.
        EXPECT_EQ(changedPixels(first, monitor, figure), 0);
        EXPECT_EQ(changedPixels(second, monitor, figure), 0);
        const Movement moved = movement(second, monitor);
        EXPECT_GT(moved.inside, 30) << "the idle companion does not move";
        EXPECT_EQ(moved.elsewhere, 0);
    }
    // The panels let clicks through to the user's window.
    EXPECT_TRUE(near(first.pixel(below.geometry().center()), QColor(0x20, 0xC0, 0x40), 2));
    const int clicks = below.clicks;
    clickAt(below.geometry().center());
    QTRY_COMPARE_WITH_TIMEOUT(below.clicks, clicks + 1, 3000);
    EXPECT_TRUE(restova.running());
}

// The built-in water's end frame, as the build rendered it, held still on screen over a full-screen
// window of each colour: every point of the figure's outline stands apart from that colour.
using StillBuiltInOnDesktop = DesktopTest;

TEST_F(StillBuiltInOnDesktop, theFigureStandsOutOverWhiteBlackAndGreyFullScreenWindows) {
    waitForCompositor(true);
    const QString endFrame = QStringLiteral(RESTOVA_BINARY_DIR "/share/restova/media/water-end.png");
    const QImage figure = QImage(endFrame).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(figure.size(), QSize(1920, 1080)) << endFrame.toStdString();
    // A package whose intro is that frame for half a second, then held as its end frame.
    const QString package = home.dataHome() + QStringLiteral("/Velmora/Actions/water.buddyaction");
    ASSERT_TRUE(QDir().mkpath(package));
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-loop"),
                  QStringLiteral("1"), QStringLiteral("-i"), endFrame, QStringLiteral("-t"), QStringLiteral("0.5"),
                  QStringLiteral("-r"), QStringLiteral("10"), QStringLiteral("-c:v"), QStringLiteral("qtrle"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("argb"), package + QStringLiteral("/intro.mov")});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
    ASSERT_TRUE(QFile::copy(endFrame, package + QStringLiteral("/end.png")));
    QFile manifest(package + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"schemaVersion":1,"actionID":"water","introFile":"intro.mov","endFrameFile":"end.png",)"
                   R"("width":1920,"height":1080})");
    manifest.close();

    const QRect monitor = monitors()[0];
    ASSERT_EQ(monitor.size(), figure.size()) << "the frame maps one to one onto the first monitor";
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setAutoFillBackground(true);
    window.setGeometry(monitor);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RestovaProcess restova({QStringLiteral("--preview-water")}, {{QStringLiteral("RESTOVA_MEDIA_DIR"), QString()}});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova showed"), 15000)) << restova.log().toStdString();
    QTest::qWait(2000);

    auto inside = [&figure](int x, int y) {
        return x >= 0 && y >= 0 && x < figure.width() && y < figure.height() && qAlpha(figure.pixel(x, y)) >= 128;
    };
    for (const QColor &colour : {QColor(Qt::white), QColor(Qt::black), QColor(128, 128, 128)}) {
        SCOPED_TRACE(colour.name().toStdString());
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, colour);
        window.setPalette(palette);
        window.update();
        QTest::qWait(500);
        const QImage shot = screenshot(QStringLiteral("still-water-over-") + colour.name().mid(1));
        int outline = 0;
        int faint = 0;
        QPoint faintest;
        for (int y = 0; y < figure.height(); ++y) {
            for (int x = 0; x < figure.width(); ++x) {
                if (!inside(x, y) || (inside(x - 1, y) && inside(x + 1, y) && inside(x, y - 1) && inside(x, y + 1))) {
                    continue;
                }
                ++outline;
                int best = 0;
                for (int dy = -3; dy <= 3; ++dy) {
                    for (int dx = -3; dx <= 3; ++dx) {
                        if (dx * dx + dy * dy <= 9 && inside(x + dx, y + dy)) {
                            const QRgb seen = shot.pixel(monitor.left() + x + dx, monitor.top() + y + dy);
                            best = std::max({best, std::abs(qRed(seen) - colour.red()),
                                             std::abs(qGreen(seen) - colour.green()),
                                             std::abs(qBlue(seen) - colour.blue())});
                        }
                    }
                }
                if (best < 48) {
                    ++faint;
                    faintest = QPoint(x, y);
                }
            }
        }
        EXPECT_GT(outline, 500);
        EXPECT_EQ(faint, 0) << "the outline fades into the window at " << faintest.x() << "," << faintest.y();
    }
    EXPECT_TRUE(restova.running());
}

INSTANTIATE_TEST_SUITE_P(Starts, BuiltInOnDesktop, ::testing::Values(SceneStart::preview, SceneStart::scheduled),
                         [](const auto &info) {
                             return std::string(info.param == SceneStart::preview ? "preview" : "scheduled");
                         });
