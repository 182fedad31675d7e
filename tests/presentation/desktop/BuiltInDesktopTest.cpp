#include "DesktopChecks.h"

#include "desktop/x11/X11FramePresenter.h"
#include "presentation/VideoLayerView.h"
#include "support/Wait.h"

#include <xcb/xcb.h>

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

// What the root window shows in area now, read in-process: a few milliseconds, where a screenshot through a PNG
// file takes a good part of a second on a loaded machine and can miss a gesture between two shots.
QImage grabArea(const QRect &area) {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return {};
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_image_reply_t *reply =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()),
                                          int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u),
                            nullptr);
    if (!reply) {
        return {};
    }
    QImage image;
    if (xcb_get_image_data_length(reply) == area.width() * area.height() * 4) {
        image = QImage(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4, QImage::Format_RGB32)
                    .copy();
    }
    std::free(reply);
    return image;
}

// The idle loop's own timeline, from the file: how long one pass lasts and which of its frames change the picture
// (QuickTime Animation stores a repeated frame as an empty packet).
struct LoopTimeline {
    double seconds = 0;
    QList<int> moving;
};
LoopTimeline loopTimeline(const QString &file) {
    LoopTimeline timeline;
    const QStringList packets =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v"),
             QStringLiteral("-show_entries"), QStringLiteral("packet=duration_time,size"), QStringLiteral("-of"),
             QStringLiteral("csv=p=0"), file})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < packets.size(); ++i) {
        const QStringList fields = packets[i].split(QLatin1Char(','));
        if (fields.size() < 2) {
            continue;
        }
        timeline.seconds += fields[0].toDouble();
        if (i > 0 && fields[1].toInt() > 100) {
            timeline.moving << i;
        }
    }
    return timeline;
}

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
    // The idle loop rests between its blinks and gesture: the figures are watched, as often as the machine allows,
    // until each has moved, for as long as two passes of the loop, so its moving part passes by at least once
    // however late the loop began; a screenshot at a wall-clock guess could fall in the rests.
    const LoopTimeline timeline =
        loopTimeline(QStringLiteral(RESTOVA_BINARY_DIR "/share/restova/media/water-idle.mov"));
    ASSERT_GT(timeline.seconds, 1.0);
    ASSERT_GE(timeline.moving.size(), 10) << "the idle loop barely moves";
    const QList<QRect> shownMonitors = monitors();
    QList<QImage> still;
    QList<int> changedInside;
    for (const QRect &monitor : shownMonitors) {
        still << grabArea(onMonitor(monitor, figureArea));
        ASSERT_FALSE(still.last().isNull());
        changedInside << 0;
    }
    QElapsedTimer waited;
    waited.start();
    int looks = 0;
    while (waited.elapsed() < 2000 * timeline.seconds &&
           std::any_of(changedInside.begin(), changedInside.end(), [](int changed) { return changed <= 30; })) {
        QTest::qWait(20);
        ++looks;
        for (int i = 0; i < shownMonitors.size(); ++i) {
            const QImage now = grabArea(onMonitor(shownMonitors[i], figureArea));
            int changed = 0;
            for (int y = 0; y < now.height() && y < still[i].height(); ++y) {
                const auto *a = reinterpret_cast<const QRgb *>(now.constScanLine(y));
                const auto *b = reinterpret_cast<const QRgb *>(still[i].constScanLine(y));
                for (int x = 0; x < now.width() && x < still[i].width(); ++x) {
                    changed += (a[x] & 0xffffff) != (b[x] & 0xffffff);
                }
            }
            changedInside[i] = std::max(changedInside[i], changed);
        }
    }
    const QImage second = screenshot(QStringLiteral("builtin-water-%1-2").arg(start));

    for (const QRect &monitor : shownMonitors) {
        SCOPED_TRACE(QStringLiteral("monitor at %1").arg(monitor.x()).toStdString());
        const QRect figure = onMonitor(monitor, figureArea);
        // She stands in the lower right quarter of the monitor.
        EXPECT_GT(figure.left(), monitor.center().x());
        EXPECT_GT(figure.top(), monitor.center().y());
        // Her dark hair and the white dots of her head band are on screen.
        EXPECT_GT(findColour(first, figure, QColor(0x3d, 0x34, 0x70), 6).count, 2000);
        EXPECT_GT(findColour(first, figure, Qt::white, 2).count, 200);
        // Everywhere else the desktop shows unchanged, in both shots; inside the figure the two differ.
        EXPECT_EQ(changedPixels(first, monitor, figure), 0);
        EXPECT_EQ(changedPixels(second, monitor, figure), 0);
        EXPECT_GT(changedInside[int(shownMonitors.indexOf(monitor))], 30)
            << "the idle companion does not move: " << looks << " looks in " << waited.elapsed() << " ms, a pass lasts "
            << timeline.seconds << " s";
        EXPECT_EQ(movement(second, monitor).elsewhere, 0);
    }
    // The panels let clicks through to the user's window.
    EXPECT_TRUE(near(first.pixel(below.geometry().center()), QColor(0x20, 0xC0, 0x40), 2));
    const int clicks = below.clicks;
    clickAt(below.geometry().center());
    QTRY_COMPARE_WITH_TIMEOUT(below.clicks, clicks + 1, 3000);
    EXPECT_TRUE(restova.running());
}

// The idle loop's frames go straight to the X server, a part at a time, through memory shared with the server or
// in the requests themselves; held still, what the monitors show is exactly what a whole repaint of the panels
// through Qt draws.
class SentFramesBuiltInOnDesktop : public DesktopTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        X11FramePresenter::allowSharedMemory(true);
        DesktopTest::TearDown();
    }
};

TEST_P(SentFramesBuiltInOnDesktop, showWhatAWholeRepaintWould) {
    const bool sharedMemory = GetParam();
    X11FramePresenter::allowSharedMemory(sharedMemory);
    waitForCompositor(true);
    const QString media = QStringLiteral(RESTOVA_BINARY_DIR "/share/restova/media/");
    QtSceneHost host;
    std::vector<std::unique_ptr<Panel>> panels;
    for (const ScreenInfo &screen : host.screens()) {
        PanelContent content;
        content.size = screen.frame.size();
        content.videoPath = media + QStringLiteral("water.mov");
        content.dismiss = [] {};
        content.idleVideoPath = [media] { return std::optional<QString>(media + QStringLiteral("water-idle.mov")); };
        content.endFrameImage = [] { return std::optional<QImage>(); };
        panels.push_back(host.openPanel(screen, screen.frame, true, content));
    }
    ASSERT_EQ(panels.size(), 2u);
    QList<VideoLayerView *> views;
    QList<ReminderPanel *> windows;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        auto *panel = qobject_cast<ReminderPanel *>(candidate);
        if (panel && panel->isVisible() && panel->findChild<VideoLayerView *>()) {
            windows << panel;
            views << panel->findChild<VideoLayerView *>();
        }
    }
    ASSERT_EQ(views.size(), 2);
    const auto looping = [&] {
        return std::all_of(views.begin(), views.end(), [](VideoLayerView *view) {
            return view->layerState().introHidden && !view->layerState().idleHidden;
        });
    };
    ASSERT_TRUE(waitUntil(looping, 20000, 20)) << "the idle loop never took over";
    const long sentBefore = X11FramePresenter::presentedFrames();
    const long sharedBefore = X11FramePresenter::sharedFrames();
    // Into the loop's gesture (frames 79-111 of 180): parts of the figure on screen come from sent frames.
    QTest::qWait(3600);
    EXPECT_GT(X11FramePresenter::presentedFrames() - sentBefore, 20) << "the frames took Qt's repaint instead";
    const long shared = X11FramePresenter::sharedFrames() - sharedBefore;
    if (sharedMemory) {
        EXPECT_GT(shared, 20) << "the frames went in the requests";
    } else {
        EXPECT_EQ(shared, 0);
    }
    for (VideoLayerView *view : views) {
        view->setHeld(true);
    }
    QTest::qWait(300);
    QList<QImage> sent;
    for (const QRect &monitor : monitors()) {
        sent << grabArea(onMonitor(monitor, figureArea));
    }
    for (ReminderPanel *window : windows) {
        window->repaint();
    }
    QTest::qWait(300);
    for (int i = 0; i < monitors().size(); ++i) {
        SCOPED_TRACE(QStringLiteral("monitor at %1").arg(monitors()[i].x()).toStdString());
        const QImage repainted = grabArea(onMonitor(monitors()[i], figureArea));
        ASSERT_FALSE(sent[i].isNull());
        ASSERT_EQ(sent[i].size(), repainted.size());
        EXPECT_GT(findColour(sent[i], sent[i].rect(), QColor(0x3d, 0x34, 0x70), 6).count, 2000) << "no figure";
        int differing = 0;
        for (int y = 0; y < repainted.height(); ++y) {
            for (int x = 0; x < repainted.width(); ++x) {
                differing += (sent[i].pixel(x, y) & 0xffffff) != (repainted.pixel(x, y) & 0xffffff);
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SentFramesBuiltInOnDesktop, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "sharedMemory" : "inTheRequests";
                         });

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
