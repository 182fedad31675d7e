#include "platform/SettingsStore.h"
#include "presentation/Scene.h"
#include "schedule/ScheduleStorage.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

// Runs inside tests/wayland/with-wayland.sh: a headless sway, KWin or GNOME Shell with two 1280x720
// outputs side by side and XWayland. The user's windows are a native Wayland one, full screen on the
// left output, and an X11 one, full screen on the right; clicks go through the compositor itself.

namespace {

enum class Compositor { sway, kwin, gnome };

Compositor compositor() {
    const QByteArray name = qgetenv("RESTOVA_COMPOSITOR");
    return name == "kwin" ? Compositor::kwin : name == "gnome" ? Compositor::gnome : Compositor::sway;
}

const QList<QRect> outputs{QRect(0, 0, 1280, 720), QRect(1280, 0, 1280, 720)};
const QColor nativeColour(0x20, 0xC0, 0x40);
const QColor x11Colour(0xE0, 0x80, 0x20);

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAll());
}

QString outputFolder() {
    const QString folder = qEnvironmentVariable("RESTOVA_WAYLAND_OUTPUT", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

bool near(QRgb pixel, const QColor &colour, int tolerance) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// ---------------------------------------------------------------------------------------------
// Clicks through the compositor: a virtual pointer (sway), fake input (KWin), RemoteDesktop (GNOME).

class Pointer {
public:
    Pointer() {
        if (compositor() == Compositor::gnome) {
            QDBusInterface desktop(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                   QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                   QStringLiteral("org.gnome.Mutter.RemoteDesktop"));
            const QDBusReply<QDBusObjectPath> path = desktop.call(QStringLiteral("CreateSession"));
            if (!path.isValid()) {
                error = path.error().message();
                return;
            }
            session =
                std::make_unique<QDBusInterface>(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path.value().path(),
                                                 QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"));
            const QDBusMessage started = session->call(QStringLiteral("Start"));
            ready = started.type() == QDBusMessage::ReplyMessage && park();
            error = started.errorMessage();
            return;
        }
        injector.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        injector.start(builtProgram(QStringLiteral("tests/wayland/restova-inject-pointer")), {});
        ready = injector.waitForStarted() && readLine() == "ready" && park();
    }
    ~Pointer() {
        if (session) {
            session->call(QStringLiteral("Stop"));
        }
        if (injector.state() == QProcess::Running) {
            injector.write("quit\n");
            injector.waitForFinished(2000);
        }
    }

    // Every click ends with the pointer parked in the top strip, which the screenshots leave out
    // (the headless compositors draw the cursor into the picture).
    bool click(const QPoint &at) {
        bool done = false;
        if (session) {
            moveTo(at);
            // Mutter finds the surface under the pointer on its next frame, not at the motion.
            QTest::qWait(150);
            notify(QStringLiteral("NotifyPointerButton"), {272, true});
            QTest::qWait(30);
            done = notify(QStringLiteral("NotifyPointerButton"), {272, false});
        } else {
            injector.write(QStringLiteral("click %1 %2\n").arg(at.x()).arg(at.y()).toUtf8());
            done = readLine() == "ok";
        }
        return park() && done;
    }
    bool park() { return moveTo(parking); }

    QPoint parking{1270, 4};

    bool ready = false;
    QString error;

private:
    bool moveTo(const QPoint &at) {
        if (session) {
            // Relative motion only, which Mutter accelerates as a mouse's: in steps, reading where the
            // pointer got to, until it is there (diagonally, so never through the top-left hot corner,
            // which opens the Overview).
            for (int step = 0; step < 200; ++step) {
                const QPoint now = gnomePointer();
                if (now == at) {
                    return true;
                }
                const QPoint delta = at - now;
                notify(QStringLiteral("NotifyPointerMotionRelative"),
                       {double(std::clamp(delta.x(), -150, 150)), double(std::clamp(delta.y(), -150, 150))});
            }
            return false;
        }
        injector.write(QStringLiteral("move %1 %2\n").arg(at.x()).arg(at.y()).toUtf8());
        return readLine() == "ok";
    }
    static QPoint gnomePointer() {
        QDBusInterface shell(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                             QStringLiteral("org.gnome.Shell"));
        const QStringList xy =
            shell.call(QStringLiteral("Eval"), QStringLiteral("global.get_pointer().slice(0, 2).join()"))
                .arguments()
                .value(1)
                .toString()
                .remove(QLatin1Char('"'))
                .split(QLatin1Char(','));
        return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint(-1, -1);
    }
    QByteArray readLine() {
        QDeadlineTimer deadline(5000);
        while (!injector.canReadLine() && !deadline.hasExpired() && injector.state() == QProcess::Running) {
            injector.waitForReadyRead(100);
        }
        return injector.readLine().trimmed();
    }
    bool notify(const QString &method, const QVariantList &arguments) {
        return session->callWithArgumentList(QDBus::Block, method, arguments).type() == QDBusMessage::ReplyMessage;
    }

    QProcess injector;
    std::unique_ptr<QDBusInterface> session;
};

// What GNOME Shell finds at a point, for failure messages: the window the pointer is over.
QString shellPickAt(const QPoint &at) {
    if (compositor() != Compositor::gnome) {
        return {};
    }
    QDBusInterface shell(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                         QStringLiteral("org.gnome.Shell"));
    const QString script =
        QStringLiteral(
            "(function () { const [x, y] = global.get_pointer();"
            " const actor = global.stage.get_actor_at_pos(imports.gi.Clutter.PickMode.REACTIVE, %1, %2);"
            " const windows = global.get_window_actors().filter(a => a.visible).map(a => a.meta_window.get_title() + "
            "'@' +"
            "  JSON.stringify(a.meta_window.get_frame_rect()) + (a.meta_window.is_override_redirect() ? ' override' : "
            "''));"
            " return 'pointer ' + x + ',' + y + '; picked ' + actor + '; windows ' + windows.join(' | '); })()")
            .arg(at.x())
            .arg(at.y());
    return QStringLiteral("; GNOME Shell: ") +
           shell.call(QStringLiteral("Eval"), script).arguments().value(1).toString();
}

// ---------------------------------------------------------------------------------------------
// Screenshots of one output, in its own pixels.

QImage rawImage(int fd, const QVariantMap &results) {
    QByteArray data;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        data.append(buffer, got);
    }
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    if (width <= 0 || data.size() < qsizetype(stride) * height) {
        return {};
    }
    return QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride, format).copy();
}

QImage screenshot(int output, const QString &name) {
    const QString path = outputFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    QFile::remove(path);
    const QRect area = outputs[output];
    switch (compositor()) {
    case Compositor::sway:
        run(QStringLiteral("grim"), {QStringLiteral("-o"), QStringLiteral("HEADLESS-%1").arg(output + 1), path});
        break;
    case Compositor::kwin: {
        int pipe[2];
        if (::pipe(pipe) != 0) {
            return {};
        }
        QDBusInterface screenshots(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                   QStringLiteral("org.kde.KWin.ScreenShot2"));
        const QDBusReply<QVariantMap> results =
            screenshots.call(QStringLiteral("CaptureArea"), area.x(), area.y(), uint(area.width()), uint(area.height()),
                             QVariantMap{{QStringLiteral("native-resolution"), true}},
                             QVariant::fromValue(QDBusUnixFileDescriptor(pipe[1])));
        ::close(pipe[1]);
        const QImage image = results.isValid() ? rawImage(pipe[0], results.value()) : QImage();
        ::close(pipe[0]);
        image.save(path);
        break;
    }
    case Compositor::gnome: {
        QDBusInterface shell(QStringLiteral("org.gnome.Shell.Screenshot"),
                             QStringLiteral("/org/gnome/Shell/Screenshot"),
                             QStringLiteral("org.gnome.Shell.Screenshot"));
        shell.call(QStringLiteral("ScreenshotArea"), area.x(), area.y(), area.width(), area.height(), false, path);
        break;
    }
    }
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// ---------------------------------------------------------------------------------------------
// The user's windows (tests/wayland/ClickLogWindow.cpp) and what they logged.

struct Press {
    QPoint at;
    bool active = false;
};

class UserWindow {
public:
    UserWindow(const QString &platform, int output, const QColor &colour, bool windowed = false)
        : log(outputFolder() + QStringLiteral("/%1-window.log").arg(platform)), output(output) {
        QFile::remove(log);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList arguments{QStringLiteral("--log"),    log,
                              QStringLiteral("--output"), QString::number(output),
                              QStringLiteral("--colour"), colour.name()};
        if (windowed) {
            arguments << QStringLiteral("--windowed");
        }
        process.start(builtProgram(QStringLiteral("tests/wayland/restova-click-log-window")), arguments);
    }
    ~UserWindow() {
        process.terminate();
        process.waitForFinished(3000);
    }

    QStringList lines() const {
        QFile file(log);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
    }
    bool shown() const { return !lines().filter(QRegularExpression(QStringLiteral("^shown "))).isEmpty(); }
    QList<Press> presses() const {
        QList<Press> found;
        for (const QString &line : lines()) {
            const QStringList words = line.split(QLatin1Char(' '));
            if (words.size() == 5 && words[0] == QStringLiteral("press")) {
                found << Press{QPoint(words[1].toInt(), words[2].toInt()), words[4] == QStringLiteral("1")};
            }
        }
        return found;
    }
    // Its keyboard focus as it last heard of it.
    bool active() const {
        const QStringList changes = lines().filter(QRegularExpression(QStringLiteral("^active ")));
        return !changes.isEmpty() && changes.last() == QStringLiteral("active 1");
    }
    int focusLosses() const { return lines().filter(QRegularExpression(QStringLiteral("^active 0$"))).size(); }
    QPoint global(const QPoint &local) const { return outputs[output].topLeft() + local; }

    const QString log;
    const int output;
    QProcess process;
};

// The real program as a user starts it: its own home (TempHome), the session's displays.
class Restova {
public:
    Restova(const QStringList &arguments, const QString &waylandSocket,
            const QList<std::pair<QString, QString>> &extra = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : extra) {
            environment.insert(name, value);
        }
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket);
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(builtProgram(QStringLiteral("restova")), arguments);
    }
    ~Restova() {
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    bool waitFor(const QString &text, int milliseconds = 10000) {
        return waitUntil([&] { return log().contains(text); }, milliseconds);
    }
    QString log() {
        output += QString::fromLocal8Bit(process.readAll());
        return output;
    }

    QProcess process;

private:
    QString output;
};

// Where a rectangle of the 1920 x 1080 built-in videos lands on an output: aspect fill, centred.
QRect onOutput(const QRectF &inFrame, double scale) {
    const double fill = 1280.0 / 1920.0 * scale;
    return QRectF(inFrame.topLeft() * fill, inFrame.size() * fill).toAlignedRect();
}

// The rendered figure never leaves this part of the built-in frame once she has entered.
const QRect figureArea(1180, 540, 560, 420);

int pixelsNotOf(const QImage &image, const QColor &colour, const QRect &excluded) {
    int count = 0;
    // The top strip may hold a panel or bar of the desktop's.
    const int top = 40 * image.width() / 1280;
    for (int y = top; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += excluded.contains(x, y) || near(image.pixel(x, y), colour, 2) ? 0 : 1;
        }
    }
    return count;
}

int pixelsOf(const QImage &image, const QRect &area, const QColor &colour, int tolerance) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += near(image.pixel(x, y), colour, tolerance) ? 1 : 0;
        }
    }
    return count;
}

class WaylandLeg : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "run through tests/wayland/with-wayland.sh";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        ASSERT_TRUE(pointer.ready) << pointer.error.toStdString();
        if (compositor() == Compositor::sway) {
            // New windows open on the focused output.
            run(QStringLiteral("swaymsg"), {QStringLiteral("focus output HEADLESS-1")});
        }
        native = std::make_unique<UserWindow>(QStringLiteral("wayland"), 0, nativeColour);
        ASSERT_TRUE(waitUntil([&] { return native->shown(); })) << native->lines().join(QLatin1Char('|')).toStdString();
        if (compositor() == Compositor::sway) {
            run(QStringLiteral("swaymsg"), {QStringLiteral("focus output HEADLESS-2")});
        }
        x11 = std::make_unique<UserWindow>(QStringLiteral("xcb"), 1, x11Colour);
        ASSERT_TRUE(waitUntil([&] { return x11->shown(); })) << x11->lines().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(pointer.park()); // sway warps the pointer to the output it focuses
        if (compositor() == Compositor::gnome) {
            // The shell opens its Overview by itself after the start, over every window.
            QDBusInterface shell(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                 QStringLiteral("org.gnome.Shell"));
            ASSERT_TRUE(waitUntil([&] {
                const QDBusMessage reply =
                    shell.call(QStringLiteral("Eval"), QStringLiteral("Main.overview.hide(); Main.overview.visible"));
                return reply.arguments().value(1).toString() == QStringLiteral("false");
            }));
            QTest::qWait(500);
        }
        QTest::qWait(500);
        // Without Restova both windows cover their outputs and take clicks: the harness works.
        for (int output : {0, 1}) {
            const QImage shot = screenshot(output, QStringLiteral("windows-%1").arg(output));
            ASSERT_EQ(pixelsNotOf(shot, output == 0 ? nativeColour : x11Colour, QRect()), 0)
                << "output " << output << " is not covered by its window";
        }
        expectClick(*x11, QPoint(600, 500), "x11 window, no Restova");
        expectClick(*native, QPoint(600, 500), "native window, no Restova");
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(waitUntil([&] { return native->active(); })) << "the clicked window has the keyboard";
    }

    // A click through the compositor reaches the window at that point, where it was aimed.
    void expectClick(UserWindow &window, const QPoint &local, const char *what) {
        SCOPED_TRACE(what);
        const qsizetype before = window.presses().size();
        ASSERT_TRUE(pointer.click(window.global(local)));
        const bool arrived = waitUntil([&] { return window.presses().size() > before; }, 1500);
        EXPECT_TRUE(arrived) << "a click at " << local.x() << "," << local.y() << " on the "
                             << (&window == native.get() ? "native" : "X11") << " window did not reach it"
                             << shellPickAt(window.global(local)).toStdString() << "; native window log: "
                             << native->lines().mid(native->lines().size() - 4).join(QLatin1Char('|')).toStdString()
                             << "; X11 window log: "
                             << (x11 ? x11->lines().mid(x11->lines().size() - 4).join(QLatin1Char('|')).toStdString()
                                     : "");
        if (arrived) {
            EXPECT_EQ(window.presses().last().at, local);
        }
    }

    // Clicks on the figure's place and far from it, on both windows.
    void expectClicksReachBothWindows(const char *when) {
        SCOPED_TRACE(when);
        const QRect figure = onOutput(figureArea, 1.0);
        expectClick(*native, figure.center(), "native window, on the figure");
        expectClick(*native, QPoint(200, 300), "native window, far from the figure");
        expectClick(*x11, figure.center(), "X11 window, on the figure");
        expectClick(*x11, QPoint(200, 300), "X11 window, far from the figure");
    }

    // An absolute path (see main): TempHome gives every program a runtime folder of its own.
    QString waylandSocket = qEnvironmentVariable("WAYLAND_DISPLAY");
    Pointer pointer;
    std::unique_ptr<UserWindow> native;
    std::unique_ptr<UserWindow> x11;
    TempHome home;
};

// An installed water package whose intro is a red disc on a transparent background, leaving by itself.
void installDismissingWaterPackage(const QString &dataHome, double seconds) {
    const QString package = dataHome + QStringLiteral("/Velmora/Actions/water.buddyaction");
    ASSERT_TRUE(QDir().mkpath(package));
    const QString filter = QStringLiteral("color=c=black@0.0:s=640x360:r=30:d=%1,format=rgba,"
                                          "geq=r='255':g='0':b='0':a='if(lt(hypot(X-320,Y-180),120),255,0)'")
                               .arg(seconds);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), filter,
                                            QStringLiteral("-c:v"), QStringLiteral("qtrle"), QStringLiteral("-pix_fmt"),
                                            QStringLiteral("argb"), package + QStringLiteral("/intro.mov")});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
    QFile manifest(package + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"actionID":"water","introFile":"intro.mov","width":640,"height":360,)"
                   R"("schemaVersion":2,"ending":"dismiss"})");
}

} // namespace

TEST_F(WaylandLeg, previewShowsTheFigureOnBothOutputsWhileClicksAndTheKeyboardStayWithTheUser) {
    const int lossesBefore = native->focusLosses();
    Restova restova({QStringLiteral("--preview-water")}, waylandSocket);
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova switched to looping idle video"), 20000))
        << restova.log().toStdString();
    QTest::qWait(600);

    // The figure on both outputs, and around it the user's windows unchanged.
    for (int output : {0, 1}) {
        SCOPED_TRACE(output == 0 ? "over the native window" : "over the X11 window");
        const QImage shot = screenshot(output, QStringLiteral("preview-water-%1").arg(output));
        const double scale = shot.width() / 1280.0;
        const QRect figure = onOutput(figureArea, scale);
        EXPECT_GT(pixelsOf(shot, figure, QColor(0x29, 0x21, 0x38), 6), int(800 * scale * scale)) << "her hair";
        EXPECT_GT(pixelsOf(shot, figure, Qt::white, 2), int(60 * scale * scale)) << "her head band's dots";
        EXPECT_EQ(pixelsNotOf(shot, output == 0 ? nativeColour : x11Colour, figure), 0) << "transparent around her";
    }
    // The user's window kept the keyboard while the reminder came up.
    EXPECT_TRUE(native->active());
    EXPECT_EQ(native->focusLosses(), lossesBefore);

    expectClicksReachBothWindows("while the figure is up");
    EXPECT_EQ(restova.process.state(), QProcess::Running);
}

// An action without a video is a small card that takes its own clicks, an X11 window on every
// desktop: it stays above the full-screen windows, and clicks beside it reach them.
TEST_F(WaylandLeg, cardStaysAboveTheFullScreenWindowsAndClicksBesideItReachThem) {
    const int lossesBefore = native->focusLosses();
    // The built-in actions without their rendered media: the card.
    Restova restova({QStringLiteral("--preview-water")}, waylandSocket,
                    {{QStringLiteral("RESTOVA_MEDIA_DIR"), QString()}});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova showed"), 20000)) << restova.log().toStdString();
    QTest::qWait(1500); // the card's spring settles
    const QRect card = panelRect(QRect(0, 0, 1280, 720), cardSize);
    for (int output : {0, 1}) {
        SCOPED_TRACE(output == 0 ? "over the native window" : "over the X11 window");
        const QImage shot = screenshot(output, QStringLiteral("card-%1").arg(output));
        const QColor window = output == 0 ? nativeColour : x11Colour;
        const QRect inside = card.adjusted(12, 12, -12, -12);
        EXPECT_GT(inside.width() * inside.height() - pixelsOf(shot, inside, window, 2),
                  inside.width() * inside.height() * 95 / 100)
            << "the card is not on top";
        EXPECT_EQ(pixelsNotOf(shot, window, card.marginsAdded(QMargins(60, 40, 60, 70))), 0) << "beside the card";
    }
    EXPECT_TRUE(native->active()) << "the card took the keyboard";
    EXPECT_EQ(native->focusLosses(), lossesBefore);
    expectClick(*native, QPoint(200, 300), "native window, beside the card");
    expectClick(*native, QPoint(1100, 650), "native window, below and right of the card");
    expectClick(*x11, QPoint(200, 300), "X11 window, beside the card");
    EXPECT_EQ(restova.process.state(), QProcess::Running);
}

TEST_F(WaylandLeg, scheduledSceneLetsClicksThroughWhileItsPanelsAreReadiedShownAndAfterItCloses) {
    installDismissingWaterPackage(home.dataHome(), 2.0);
    // Due 6 s after the start: the panels are readied 3 s ahead.
    {
        QSettingsStore store(QSettingsStore::standardPath());
        const Instant due = instantFromDateTime(QDateTime::currentDateTimeUtc()) + 6.0;
        store.setObject(ScheduleKeys::plans,
                        encodeSavedPlans({SavedReminderPlan{ActionID::water(), ReminderPlan{true, 30, due}, false}}));
        store.sync();
    }
    QElapsedTimer sinceStart;
    sinceStart.start();
    const int lossesBefore = native->focusLosses();
    Restova restova({}, waylandSocket);

    // Inside the readied window, before the scene: 3.5 s to 5.5 s after the start.
    QTest::qWait(int(std::max<qint64>(0, 3500 - sinceStart.elapsed())));
    EXPECT_FALSE(restova.log().contains(QLatin1String("Restova showed"))) << restova.log().toStdString();
    const QRect figure = onOutput(figureArea, 1.0);
    expectClick(*native, figure.center(), "native window, panels readied");
    EXPECT_TRUE(native->active());
    EXPECT_EQ(native->focusLosses(), lossesBefore) << "readied panels took the keyboard";
    expectClick(*x11, QPoint(640, 360), "X11 window, panels readied, at the centre");
    expectClick(*native, QPoint(640, 360), "native window, panels readied, at the centre");
    EXPECT_LT(sinceStart.elapsed(), 6000) << "the clicks came too late to meet the readied panels";
    ASSERT_TRUE(waitUntil([&] { return native->active(); }, 3000));
    const int lossesAfterClicks = native->focusLosses();

    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova showed"), 10000)) << restova.log().toStdString();
    QTest::qWait(400);
    for (int output : {0, 1}) {
        const QImage shot = screenshot(output, QStringLiteral("scheduled-disc-%1").arg(output));
        const QPoint centre(shot.width() / 2, shot.height() / 2);
        EXPECT_TRUE(near(shot.pixel(centre), Qt::red, 8)) << "no red disc on output " << output;
    }
    EXPECT_TRUE(native->active()) << "the scene took the keyboard";
    EXPECT_EQ(native->focusLosses(), lossesAfterClicks);
    // The disc is 2 s long: one click on it and one far from it on each window while it is up.
    expectClick(*native, QPoint(640, 360), "native window, on the disc");
    expectClick(*x11, QPoint(640, 360), "X11 window, on the disc");

    // Gone by itself after the intro: the windows show again everywhere, and take clicks.
    ASSERT_TRUE(waitUntil(
        [] { return pixelsNotOf(screenshot(0, QStringLiteral("scheduled-after-0")), nativeColour, QRect()) == 0; },
        10000))
        << restova.log().toStdString();
    EXPECT_EQ(pixelsNotOf(screenshot(1, QStringLiteral("scheduled-after-1")), x11Colour, QRect()), 0);
    expectClicksReachBothWindows("after the scene closed");
    EXPECT_EQ(restova.process.state(), QProcess::Running);
}

namespace {

// The mean width, in the screenshot's own pixels, of the figure's outline where it meets the window
// colour: along each row, at each step from the window colour into the figure, the pixels that are
// a blend of the two (between 15 % and 85 % of the way to the colour a few pixels further in).
double outlineWidth(const QImage &shot, const QRect &area, const QColor &window) {
    const auto channels = [](QRgb p) {
        return std::array<double, 3>{double(qRed(p)), double(qGreen(p)), double(qBlue(p))};
    };
    const auto bg = channels(window.rgb());
    const int depth = std::max(4, shot.width() / 320);
    qint64 blended = 0;
    qint64 edges = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left() + 1; x + depth + 8 <= area.right(); ++x) {
            if (!near(shot.pixel(x - 1, y), window, 2) || near(shot.pixel(x, y), window, 2)) {
                continue;
            }
            const auto inside = channels(shot.pixel(x + depth + 2, y));
            double span = 0;
            for (int c = 0; c < 3; ++c) {
                span += (inside[c] - bg[c]) * (inside[c] - bg[c]);
            }
            if (span < 80.0 * 80.0) {
                continue; // too close to the window colour to tell a blend
            }
            int width = 0;
            for (int k = 0; k < depth + 2; ++k) {
                const auto p = channels(shot.pixel(x + k, y));
                double along = 0;
                for (int c = 0; c < 3; ++c) {
                    along += (p[c] - bg[c]) * (inside[c] - bg[c]);
                }
                const double fraction = along / span;
                if (fraction >= 0.85) {
                    break;
                }
                width += fraction > 0.15 ? 1 : 0;
            }
            blended += width;
            ++edges;
        }
    }
    return edges > 0 ? double(blended) / double(edges) : -1.0;
}

// How often the outline crosses inside a 2x2 block of pixels rather than between blocks: near 0
// for a picture enlarged twice by repeating pixels, about one half for one drawn in the pixels.
double splitBlockShare(const QImage &shot, const QRect &area, const QColor &window) {
    qint64 split = 0;
    qint64 outline = 0;
    for (int y = area.top() & ~1; y + 1 <= area.bottom(); y += 2) {
        for (int x = area.left() & ~1; x + 1 <= area.right(); x += 2) {
            int background = 0;
            for (const QPoint &p : {QPoint(x, y), QPoint(x + 1, y), QPoint(x, y + 1), QPoint(x + 1, y + 1)}) {
                background += near(shot.pixel(p), window, 2) ? 1 : 0;
            }
            split += background > 0 && background < 4 ? 1 : 0;
            // Where the next block along is background on one side and figure on the other.
            if (x + 3 <= area.right()) {
                const bool here = near(shot.pixel(x + 1, y), window, 2);
                const bool next = near(shot.pixel(x + 2, y), window, 2);
                outline += here != next ? 1 : 0;
            }
        }
    }
    return outline + split > 0 ? double(split) / double(outline + split) : 0.0;
}

} // namespace

// The session's right output has scale 2 (with-wayland.sh --scale2): the figure must be drawn in its
// pixels, not drawn at scale 1 and enlarged by the compositor. The left output's picture, enlarged
// here both ways a compositor would (repeating pixels, or smoothly), is the measure.
TEST_F(WaylandLeg, figureEdgesAreAsSharpOnAScale2OutputAsOnAScale1One) {
    if (qgetenv("RESTOVA_WAYLAND_SCALE2") != "1") {
        GTEST_SKIP() << "needs a session with a scale-2 output (with-wayland.sh --scale2)";
    }
    Restova restova({QStringLiteral("--preview-water")}, waylandSocket);
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova switched to looping idle video"), 20000))
        << restova.log().toStdString();
    QTest::qWait(600);
    const QImage scale1 = screenshot(0, QStringLiteral("edges-scale1"));
    const QImage scale2 = screenshot(1, QStringLiteral("edges-scale2"));
    ASSERT_EQ(scale1.width(), 1280);
    ASSERT_EQ(scale2.width(), 2560);
    // The same figure over the same colour, as the compositor would have enlarged it from scale 1.
    QImage recoloured = scale1;
    for (int y = 0; y < recoloured.height(); ++y) {
        for (int x = 0; x < recoloured.width(); ++x) {
            if (near(recoloured.pixel(x, y), nativeColour, 2)) {
                recoloured.setPixel(x, y, x11Colour.rgb());
            }
        }
    }
    const QImage repeated = recoloured.scaled(2560, 1440, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage smooth = recoloured.scaled(2560, 1440, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    repeated.save(outputFolder() + QStringLiteral("/edges-scale1-repeated.png"));
    smooth.save(outputFolder() + QStringLiteral("/edges-scale1-smooth.png"));

    const QRect area = onOutput(figureArea, 2.0);
    const double width1 = outlineWidth(scale1, onOutput(figureArea, 1.0), nativeColour);
    const double width2 = outlineWidth(scale2, area, x11Colour);
    const double widthSmooth = outlineWidth(smooth, area, x11Colour);
    const double split2 = splitBlockShare(scale2, area, x11Colour);
    const double splitRepeated = splitBlockShare(repeated, area, x11Colour);
    std::cout << "figure outline: " << width1 << " px at scale 1; at scale 2 " << width2 << " px (enlarged smoothly "
              << widthSmooth << " px), crossing inside 2x2 blocks " << split2 << " (enlarged by repeating "
              << splitRepeated << ")" << std::endl;
    ASSERT_GT(width1, 0.0);
    ASSERT_GT(width2, 0.0);
    EXPECT_LT(splitRepeated, 0.05) << "the measure cannot tell repeated pixels";
    EXPECT_GT(split2, 0.25) << "the figure on the scale-2 output is a scale-1 picture with its pixels doubled";
    EXPECT_LT(width2, widthSmooth * 0.9) << "the figure on the scale-2 output is as soft as a scale-1 one enlarged";
}

namespace {

struct XWindow {
    QString id;
    QRect frame;
};

// The program's mapped X11 windows (XWayland's root coordinates are the compositor's layout).
QList<XWindow> visibleWindowsOf(qint64 pid) {
    QList<XWindow> windows;
    const QStringList ids = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                            QStringLiteral("--pid"), QString::number(pid)})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id.trimmed()});
        const auto field = [&info](const char *name) {
            return QRegularExpression(QString::fromLatin1(name) + QStringLiteral(":\\s+(-?\\d+)"))
                .match(info)
                .captured(1)
                .toInt();
        };
        windows << XWindow{id.trimmed(), QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                                               field("Width"), field("Height"))};
    }
    return windows;
}

std::optional<XWindow> windowOf(qint64 pid, const std::function<bool(const QRect &)> &fits) {
    for (const XWindow &window : visibleWindowsOf(pid)) {
        if (fits(window.frame)) {
            return window;
        }
    }
    return std::nullopt;
}

// The centre of a label the shell shows (GNOME Shell: its menus are its own widgets), if shown.
std::optional<QPoint> shellLabel(const QString &text) {
    QDBusInterface shell(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                         QStringLiteral("org.gnome.Shell"));
    const QString script =
        QStringLiteral(
            "(function () { const St = imports.gi.St; let found = '';"
            " const walk = (actor) => { for (const child of actor.get_children()) {"
            "  if (found) return;"
            "  if (child instanceof St.Label && child.text === %1 && child.mapped) {"
            "   const [x, y] = child.get_transformed_position(); const [w, h] = child.get_transformed_size();"
            "   found = Math.round(x + w / 2) + ',' + Math.round(y + h / 2); return; }"
            "  walk(child); } };"
            " walk(global.stage); return found; })()")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    const QStringList xy = shell.call(QStringLiteral("Eval"), script)
                               .arguments()
                               .value(1)
                               .toString()
                               .remove(QLatin1Char('"'))
                               .split(QLatin1Char(','));
    if (xy.size() != 2) {
        return std::nullopt;
    }
    return QPoint(xy[0].toInt(), xy[1].toInt());
}

} // namespace

// Without a tray host (sway without a bar, KWin without plasmashell, GNOME without the extension) the
// menu is in a window: a click through the compositor opens it, and a one-time reminder it schedules
// is stored. The keys travel inside XWayland (XTEST), where the open menu holds the keyboard.
TEST_F(WaylandLeg, menuWindowOpensTheMenuAndItsReminderIsStored) {
    // An ordinary window of the user's, focused: a full-screen one would hide the menu window.
    x11.reset();
    native = std::make_unique<UserWindow>(QStringLiteral("wayland"), 0, nativeColour, true);
    ASSERT_TRUE(waitUntil([&] { return native->shown(); }));
    QTest::qWait(300);
    ASSERT_TRUE(pointer.click(QPoint(380, 320)));
    ASSERT_TRUE(waitUntil([&] { return native->active(); }, 3000));
    const int lossesBefore = native->focusLosses();
    Restova restova({}, waylandSocket);
    ASSERT_TRUE(restova.waitFor(QStringLiteral("its menu is in a window"))) << restova.log().toStdString();
    const qint64 pid = restova.process.processId();
    std::optional<XWindow> menuWindow;
    ASSERT_TRUE(waitUntil([&] {
        return (menuWindow = windowOf(pid, [](const QRect &r) { return r.width() > 200 && r.height() > 50; }))
            .has_value();
    })) << restova.log().toStdString();
    QTest::qWait(500);
    const int output = menuWindow->frame.center().x() < 1280 ? 0 : 1;
    screenshot(output, QStringLiteral("menu-window"));
    EXPECT_TRUE(native->active()) << "the menu window took the keyboard from the user's window";
    EXPECT_EQ(native->focusLosses(), lossesBefore);

    // Shown without the keyboard, it may open behind the user's window (KWin stacks it there):
    // starting the program again brings it forward, as the README says.
    {
        Restova again({}, waylandSocket);
        ASSERT_TRUE(again.process.waitForFinished(10000)) << again.log().toStdString();
    }
    QTest::qWait(500);
    ASSERT_TRUE(waitUntil([&] {
        return (menuWindow = windowOf(pid, [](const QRect &r) { return r.width() > 200 && r.height() > 50; }))
            .has_value();
    }));
    screenshot(output, QStringLiteral("menu-window-forward"));
    // Its button fills the lower part of the window.
    const QPoint button(menuWindow->frame.center().x(), menuWindow->frame.bottom() - 24);
    ASSERT_TRUE(pointer.click(button));
    std::optional<XWindow> menu;
    ASSERT_TRUE(waitUntil(
        [&] {
            return (menu = windowOf(pid, [&](const QRect &r) { return r.height() >= 150 && r != menuWindow->frame; }))
                .has_value();
        },
        5000))
        << "the click on the menu window's button opened no menu";
    QTest::qWait(400);
    screenshot(menu->frame.center().x() < 1280 ? 0 : 1, QStringLiteral("menu-open"));
    // Down skips the greyed countdown: Preview Action, Reminder Plans, Pause, then Temporary Reminder
    // and its first item, water in one minute.
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"),
                                    QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                                    QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Return")});
    const auto stored = [] {
        QSettings settings(QSettingsStore::standardPath(), QSettings::IniFormat);
        return QJsonDocument::fromJson(settings.value(ScheduleKeys::oneTime).toByteArray()).array().size();
    };
    EXPECT_TRUE(waitUntil([&] { return stored() == 1; }, 5000)) << restova.log().toStdString();
    EXPECT_EQ(restova.process.state(), QProcess::Running);
}

// A session with a tray host (with-wayland.sh --tray: swaybar with tray_output *, GNOME's AppIndicator
// extension): the icon is found as what Restova adds to the bar, a click through the compositor opens
// the menu (on sway near the bar, not at the screen's centre), and a one-time reminder it schedules
// is stored.
TEST_F(WaylandLeg, trayIconOpensTheMenuAtTheBarAndItsReminderIsStored) {
    if (qgetenv("RESTOVA_WAYLAND_TRAY") != "1" || compositor() == Compositor::kwin) {
        GTEST_SKIP() << "needs a tray host (with-wayland.sh --compositor sway|gnome --tray)";
    }
    x11.reset();
    native = std::make_unique<UserWindow>(QStringLiteral("wayland"), 0, nativeColour, true);
    ASSERT_TRUE(waitUntil([&] { return native->shown(); }));
    // Away from the bar, whose items light up under the pointer.
    pointer.parking = QPoint(2500, 700);
    ASSERT_TRUE(pointer.park());
    QTest::qWait(500);
    const QImage before = screenshot(0, QStringLiteral("tray-before"));
    Restova restova({}, waylandSocket);
    const qint64 pid = restova.process.processId();
    // The icon: what changed in the bar's right half once Restova is up.
    QRect icon;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage after = screenshot(0, QStringLiteral("tray-icon"));
            icon = QRect();
            for (int y = 0; y < 40; ++y) {
                for (int x = 900; x < 1280; ++x) {
                    if (after.pixel(x, y) != before.pixel(x, y)) {
                        icon |= QRect(x, y, 1, 1);
                    }
                }
            }
            return icon.width() >= 8 && icon.height() >= 8;
        },
        15000))
        << restova.log().toStdString();
    EXPECT_FALSE(restova.log().contains(QLatin1String("its menu is in a window"))) << restova.log().toStdString();
    EXPECT_LE(icon.width(), 40);

    const auto stored = [] {
        QSettings settings(QSettingsStore::standardPath(), QSettings::IniFormat);
        return QJsonDocument::fromJson(settings.value(ScheduleKeys::oneTime).toByteArray()).array().size();
    };
    ASSERT_TRUE(pointer.click(icon.center()));
    if (compositor() == Compositor::gnome) {
        // The extension draws the menu itself, from the exported one: its items are clicked where
        // the shell says their labels are.
        std::optional<QPoint> item;
        ASSERT_TRUE(
            waitUntil([&] { return (item = shellLabel(QStringLiteral("Temporary Reminder"))).has_value(); }, 5000))
            << "a click on the tray icon opened no menu";
        QTest::qWait(300);
        screenshot(0, QStringLiteral("tray-menu"));
        ASSERT_TRUE(pointer.click(*item));
        ASSERT_TRUE(
            waitUntil([&] { return (item = shellLabel(QStringLiteral("Water in 1 minute"))).has_value(); }, 5000));
        QTest::qWait(300);
        screenshot(0, QStringLiteral("tray-submenu"));
        ASSERT_TRUE(pointer.click(*item));
        EXPECT_TRUE(waitUntil([&] { return stored() == 1; }, 5000)) << restova.log().toStdString();
        return;
    }
    std::optional<XWindow> menu;
    ASSERT_TRUE(waitUntil(
        [&] { return (menu = windowOf(pid, [](const QRect &r) { return r.height() >= 150; })).has_value(); }, 5000))
        << "a click on the tray icon opened no menu";
    QTest::qWait(400);
    screenshot(menu->frame.center().x() < 1280 ? 0 : 1, QStringLiteral("tray-menu"));
    // Beside the bar at the top, by the icon: not at the centre of the screen.
    EXPECT_LT(menu->frame.top(), 60) << "menu at " << menu->frame.x() << "," << menu->frame.y();
    EXPECT_GT(menu->frame.right(), 900);
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"),
                                    QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                                    QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Return")});
    EXPECT_TRUE(waitUntil([&] { return stored() == 1; }, 5000)) << restova.log().toStdString();
}

// Lists without a display; runs inside with-wayland.sh. WAYLAND_DISPLAY becomes an absolute path,
// so programs started with another XDG_RUNTIME_DIR (TempHome's) still find the compositor.
int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const QByteArray socket = qgetenv("WAYLAND_DISPLAY");
    if (!socket.isEmpty() && !socket.startsWith('/')) {
        qputenv("WAYLAND_DISPLAY", qgetenv("XDG_RUNTIME_DIR") + '/' + socket);
    }
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
