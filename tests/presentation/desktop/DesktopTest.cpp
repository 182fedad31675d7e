#include "platform/SettingsStore.h"
#include "platform/X11Desktop.h"
#include "presentation/QtSceneHost.h"
#include "presentation/ReminderPanel.h"
#include "presentation/ReminderView.h"
#include "presentation/Scene.h"
#include "schedule/ScheduleStorage.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

// These run on the desktop of tests/desktop/with-desktop.sh: two monitors side by side, a
// solid root colour, openbox, a compositor (or none) and a tray host.

namespace {

const QColor purple(0xAF, 0x52, 0xDE);

QColor background() {
    return QColor(QString::fromLocal8Bit(qgetenv("RESTOVA_DESKTOP_BACKGROUND")));
}

bool near(QRgb pixel, const QColor &color, int tolerance) {
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance &&
           std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAll());
}

// The root window as the user sees it, kept in the build tree for a look; one folder per
// desktop, since several desktops run these tests at once.
QImage screenshot(const QString &name) {
    const QString folder = QStringLiteral(RESTOVA_SCREENSHOT_DIR "/display") +
                           QString::fromLocal8Bit(qgetenv("DISPLAY")).remove(QLatin1Char(':'));
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    QImage image(path);
    return image.convertToFormat(QImage::Format_RGB32);
}

// The screen once it has stopped changing (the card's spring settled, the video on its last
// frame): shots a fifth of a second apart until two agree, for at most eight seconds. The
// first comes after the spring's duration, so a panel not yet drawn does not pass for settled.
QImage settledScreenshot(const QString &name) {
    QTest::qWait(900);
    QImage previous = screenshot(name);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 8000) {
        QTest::qWait(200);
        QImage current = screenshot(name);
        if (current == previous) {
            return current;
        }
        previous = std::move(current);
    }
    return previous;
}

void xdotool(const QStringList &arguments) {
    run(QStringLiteral("xdotool"), arguments);
}

void clickAt(const QPoint &point) {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

QList<QRect> monitors() {
    QList<QRect> frames;
    for (QScreen *screen : QGuiApplication::screens()) {
        frames << screen->geometry();
    }
    return frames;
}

// The test's own windows, with their frames, are not part of the desktop.
QList<QRect> ownWindows() {
    QList<QRect> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            windows << widget->frameGeometry().marginsAdded(QMargins(4, 4, 4, 4));
        }
    }
    return windows;
}

// Pixels in area (minus the excluded rectangle, the test's windows and the tray strip) that
// are not the desktop colour.
int changedPixels(const QImage &image, const QRect &area, const QRect &excluded = {}) {
    int changed = 0;
    const QColor desktop = background();
    const QList<QRect> own = ownWindows();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (y < 40 || excluded.contains(x, y) ||
                std::any_of(own.begin(), own.end(), [x, y](const QRect &r) { return r.contains(x, y); })) {
                continue;
            }
            changed += near(image.pixel(x, y), desktop, 0) ? 0 : 1;
        }
    }
    return changed;
}

struct Blob {
    int count = 0;
    QPoint centre;
};

Blob findColour(const QImage &image, const QRect &area, const QColor &color, int tolerance) {
    Blob blob;
    qint64 sx = 0;
    qint64 sy = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixel(x, y), color, tolerance)) {
                ++blob.count;
                sx += x;
                sy += y;
            }
        }
    }
    if (blob.count > 0) {
        blob.centre = QPoint(int(sx / blob.count), int(sy / blob.count));
    }
    return blob;
}

// The program as a user starts it, in a fresh home; a null value removes a variable.
class Restova {
public:
    explicit Restova(const QStringList &arguments, const QList<std::pair<QString, QString>> &environment = {}) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : environment) {
            if (value.isNull()) {
                variables.remove(name);
            } else {
                variables.insert(name, value);
            }
        }
        process.setProcessEnvironment(variables);
        // The program's windows are counted; a new user's plan editor would be one more.
        markReturningUser();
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
        QElapsedTimer timer;
        timer.start();
        while (!output.contains(text) && timer.elapsed() < milliseconds) {
            process.waitForReadyRead(50);
            output += QString::fromLocal8Bit(process.readAll());
            QCoreApplication::processEvents();
        }
        return output.contains(text);
    }
    QString log() {
        output += QString::fromLocal8Bit(process.readAll());
        return output;
    }
    bool running() const { return process.state() == QProcess::Running; }

private:
    QProcess process;
    QString output;
};

QStringList windowsOfClass(const QString &className) {
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), className})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The reminder panels on screen: the program's visible top-level windows (its tray icon is a
// window of its own, inside the tray host).
QStringList reminderPanels() {
    QStringList panels;
    const QStringList visible =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--class"), QStringLiteral("restova")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &window : visible) {
        const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), window});
        if (QRegularExpression(QStringLiteral("Parent window id: 0x[0-9a-f]+ \\(the root window\\)"))
                .match(tree)
                .hasMatch()) {
            panels << window;
        }
    }
    return panels;
}

// Windows of the program's that a taskbar lists: managed (in _NET_CLIENT_LIST) and not skipping it.
QStringList taskbarEntriesOf(const QString &className) {
    const QString list = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    QStringList entries;
    const QStringList own = windowsOfClass(className);
    for (const QString &id : list.mid(list.indexOf(QLatin1Char('#')) + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qulonglong window = id.trimmed().toULongLong(&ok, 0);
        if (!ok || !own.contains(QString::number(window))) {
            continue;
        }
        const QString state = run(QStringLiteral("xprop"),
                                  {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")});
        if (!state.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR"))) {
            entries << QString::number(window);
        }
    }
    return entries;
}

QString activeWindow() {
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}).trimmed();
}

// A plain window of the user's that records the clicks it gets.
class ClickRecorder : public QWidget {
public:
    explicit ClickRecorder(const QRect &geometry) {
        setWindowTitle(QStringLiteral("click recorder"));
        setGeometry(geometry);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(0x20, 0xC0, 0x40));
        setPalette(palette);
        setAutoFillBackground(true);
    }
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++clicks; }
};

// Like a video player or a browser in full screen, with the keyboard.
void showFocusedFullScreen(ClickRecorder &window) {
    window.showFullScreen();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::qWait(300);
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runsOnX11());
        ASSERT_TRUE(background().isValid()) << "run through tests/desktop/with-desktop.sh";
        ASSERT_EQ(monitors().size(), 2) << "the harness provides two monitors";
        ASSERT_NE(monitors()[0], monitors()[1]);
    }

    TempHome home;
    // The card's tests: the built-in actions without their rendered media.
    ScopedEnv withoutBuiltInMedia{"RESTOVA_MEDIA_DIR", QByteArray()};
};

void waitForCompositor(bool expected) {
    QElapsedTimer timer;
    timer.start();
    while (compositingManagerRunning() != expected && timer.elapsed() < 5000) {
        QTest::qWait(50);
    }
    ASSERT_EQ(compositingManagerRunning(), expected);
}

// scale: the program's device pixels per logical pixel; the card is 420 × 340 logical pixels.
void expectCardOnEveryMonitor(const QImage &shot, bool withShadow, int scale = 1) {
    for (const QRect &monitor : monitors()) {
        const QRect card = panelRect(monitor, cardSize * scale);
        SCOPED_TRACE(QStringLiteral("card %1,%2").arg(card.x()).arg(card.y()).toStdString());
        // The desktop is untouched everywhere but the card and its shadow.
        EXPECT_EQ(changedPixels(shot, monitor, card.marginsAdded(QMargins(60, 40, 60, 70) * scale)), 0);
        // The card covers its rectangle: hardly any desktop colour shows through it.
        EXPECT_GT(changedPixels(shot, card.adjusted(12, 12, -12, -12)),
                  (card.width() - 24) * (card.height() - 24) * 95 / 100);
        // Its button, centred horizontally in the lower part of the card.
        const Blob button = findColour(shot, card, purple, 12);
        EXPECT_GT(button.count, 400 * scale * scale);
        EXPECT_LE(std::abs(button.centre.x() - card.center().x()), 2);
        EXPECT_GT(button.centre.y(), card.center().y() + 60 * scale);
        // The white dots of the companion's head band near the top, centred. Only the top of the card: the
        // white cup beside the figure reaches into the upper half when the font's lines are taller.
        const Blob dots = findColour(shot, card.adjusted(0, 0, 0, -card.height() * 6 / 10), Qt::white, 2);
        EXPECT_GT(dots.count, 500 * scale * scale);
        EXPECT_LE(std::abs(dots.centre.x() - card.center().x()), 2);
        const QRgb belowCard = shot.pixel(card.center().x(), card.bottom() + 16 * scale);
        if (withShadow) {
            // The shadow darkens the desktop just below the card.
            EXPECT_LT(qGray(belowCard), qGray(background().rgb()) - 8);
        } else {
            EXPECT_TRUE(near(belowCard, background(), 0));
            // The window is cut to the rounded card: its corners show the desktop.
            EXPECT_TRUE(near(shot.pixel(card.left() + 2, card.top() + 2), background(), 0));
            EXPECT_TRUE(near(shot.pixel(card.right() - 2, card.bottom() - 2), background(), 0));
        }
    }
}

bool cardsGone(const QString &name) {
    const QImage shot = screenshot(name);
    for (const QRect &monitor : monitors()) {
        if (changedPixels(shot, monitor) != 0) {
            return false;
        }
    }
    return true;
}

// An installed water package whose intro is a red disc on a transparent background; an
// empty ending leaves it out.
void installWaterPackage(const QString &dataHome, const QString &ending, double seconds = 1.5) {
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
    // Schema 1 has no ending (the character stays); schema 2 names it.
    QByteArray json = R"({"actionID":"water","introFile":"intro.mov","width":640,"height":360)";
    json += ending.isEmpty() ? R"(,"schemaVersion":1)" : R"(,"schemaVersion":2,"ending":")" + ending.toUtf8() + '"';
    manifest.write(json + "}");
}

} // namespace

using CardOnDesktop = DesktopTest;
using WithoutCompositor = DesktopTest;
using VideoOnDesktop = DesktopTest;
using ShellOnDesktop = DesktopTest;

TEST_F(CardOnDesktop, cardAtTheCentreOfEveryMonitorAndGoneAfterItsButton) {
    waitForCompositor(true);
    ClickRecorder work(QRect(monitors()[0].topLeft() + QPoint(80, 700), QSize(300, 200)));
    work.show();
    work.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&work));
    // The window manager publishes the active window a moment after the focus moved.
    QTRY_VERIFY_WITH_TIMEOUT(activeWindow().endsWith(QStringLiteral("0x") + QString::number(work.winId(), 16)), 3000);
    const QString activeBefore = activeWindow();

    Restova restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    const QImage shot = settledScreenshot(QStringLiteral("card-compositor"));
    expectCardOnEveryMonitor(shot, true);

    // The panels keep out of taskbar and pager, stay above, on every desktop, and took no focus.
    const QStringList windows = reminderPanels();
    ASSERT_EQ(windows.size(), 2);
    for (const QString &window : windows) {
        const QString properties =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
        for (const char *state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"}) {
            EXPECT_TRUE(properties.contains(QLatin1String(state))) << state << " missing: " << properties.toStdString();
        }
        EXPECT_TRUE(properties.contains(QLatin1String("_NET_WM_DESKTOP(CARDINAL) = 4294967295")))
            << properties.toStdString();
    }
    EXPECT_EQ(activeWindow(), activeBefore);
    EXPECT_TRUE(work.isActiveWindow());

    // A click beside the card (inside its shadow margin) reaches the window below... of the desktop:
    // the user's window under it gets nothing, and the card stays.
    const QRect card = panelRect(monitors()[0], cardSize);
    const Blob button = findColour(shot, card, purple, 12);
    ASSERT_GT(button.count, 0);
    clickAt(button.centre);
    QElapsedTimer timer;
    timer.start();
    bool gone = false;
    while (!gone && timer.elapsed() < 5000) {
        QTest::qWait(200);
        gone = cardsGone(QStringLiteral("card-after-click"));
    }
    EXPECT_TRUE(gone) << "the card's button did not close the scene on both monitors";
    EXPECT_TRUE(restova.running());
    EXPECT_TRUE(reminderPanels().isEmpty());
}

// The user's window keeps the keyboard until the card is clicked, and gets it back afterwards.
TEST_F(CardOnDesktop, keysWorkOnceTheUserClickedTheCardAndTheFocusComesBack) {
    waitForCompositor(true);
    ClickRecorder work(QRect(monitors()[0].topLeft() + QPoint(80, 700), QSize(300, 200)));
    work.show();
    work.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&work));
    struct KeyCase {
        const char *key;
        bool closes;
    };
    for (const KeyCase &c : {KeyCase{"Return", true}, KeyCase{"space", true}, KeyCase{"Escape", false}}) {
        SCOPED_TRACE(c.key);
        Restova restova({QStringLiteral("--preview-water")});
        ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
        QTest::qWait(1000);
        EXPECT_TRUE(work.isActiveWindow()) << "the card took the keyboard when it appeared";
        // On the card's body, away from its button: the card takes the keyboard.
        const QRect card = panelRect(monitors()[1], cardSize);
        clickAt(card.topLeft() + QPoint(30, 60));
        QTRY_VERIFY_WITH_TIMEOUT(!work.isActiveWindow(), 3000);
        ASSERT_FALSE(cardsGone(QStringLiteral("card-before-key"))) << "a click on the card closed it";
        xdotool({QStringLiteral("key"), QString::fromLatin1(c.key)});
        QElapsedTimer timer;
        timer.start();
        bool gone = false;
        while (!gone && timer.elapsed() < (c.closes ? 4000 : 1500)) {
            QTest::qWait(200);
            gone = cardsGone(QStringLiteral("card-after-key"));
        }
        EXPECT_EQ(gone, c.closes);
        // Closed or sent away with Escape, the card hands the keyboard back to the user's window.
        QTRY_VERIFY_WITH_TIMEOUT(work.isActiveWindow(), 3000);
    }
}

TEST_F(CardOnDesktop, cardShowsAboveAFocusedFullScreenWindow) {
    waitForCompositor(true);
    ClickRecorder fullScreen(monitors()[0]);
    ASSERT_NO_FATAL_FAILURE(showFocusedFullScreen(fullScreen));

    Restova restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    const QImage shot = settledScreenshot(QStringLiteral("card-over-full-screen"));
    const QRect monitor = monitors()[0];
    const QRect card = panelRect(monitor, cardSize);
    const QColor green(0x20, 0xC0, 0x40);
    // The card at the monitor's centre, its button in the lower half; the full-screen window around it.
    const Blob button = findColour(shot, card, purple, 12);
    ASSERT_GT(button.count, 400) << "the card is under the full-screen window";
    EXPECT_LE(std::abs(button.centre.x() - card.center().x()), 2);
    EXPECT_GT(button.centre.y(), card.center().y() + 60);
    EXPECT_LT(findColour(shot, card.adjusted(12, 12, -12, -12), green, 2).count, card.width() * card.height() / 100);
    EXPECT_TRUE(near(shot.pixel(monitor.left() + 100, monitor.bottom() - 100), green, 2));
    EXPECT_TRUE(near(shot.pixel(card.left() - 80, card.center().y()), green, 2));
    EXPECT_TRUE(fullScreen.isActiveWindow()) << "the card took the focus when it appeared";

    // Clicks beside the card, even inside its shadow, reach the full-screen window; the card stays above it.
    clickAt(QPoint(card.left() - 30, card.center().y()));
    clickAt(QPoint(monitor.left() + 100, monitor.bottom() - 100));
    QTRY_COMPARE_WITH_TIMEOUT(fullScreen.clicks, 2, 3000);
    QTest::qWait(500);
    const QImage after = screenshot(QStringLiteral("card-over-full-screen-after-clicks"));
    EXPECT_GT(findColour(after, card, purple, 12).count, 400) << "the full-screen window covered the card";

    // On another desktop the full-screen window is gone and the card is still there.
    xdotool({QStringLiteral("set_desktop"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(
        !near(screenshot(QStringLiteral("card-other-desktop")).pixel(monitor.left() + 100, monitor.bottom() - 100),
              green, 2),
        3000);
    const QImage otherDesktop = screenshot(QStringLiteral("card-other-desktop"));
    EXPECT_GT(findColour(otherDesktop, card, purple, 12).count, 400) << "the card stayed on the first desktop";
    xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")});
    QTRY_VERIFY_WITH_TIMEOUT(near(screenshot(QStringLiteral("card-over-full-screen-back"))
                                      .pixel(monitor.left() + 100, monitor.bottom() - 100),
                                  green, 2),
                             3000);

    // Its button closes the scene on both monitors.
    clickAt(button.centre);
    QElapsedTimer timer;
    timer.start();
    bool gone = false;
    while (!gone && timer.elapsed() < 5000) {
        QTest::qWait(200);
        const QImage now = screenshot(QStringLiteral("card-over-full-screen-closed"));
        gone = findColour(now, card, purple, 12).count == 0 && near(now.pixel(card.center()), green, 2) &&
               changedPixels(now, monitors()[1]) == 0;
    }
    EXPECT_TRUE(gone) << "the card's button did not close the scene";
    EXPECT_EQ(fullScreen.clicks, 2);
    EXPECT_TRUE(restova.running());
    EXPECT_TRUE(reminderPanels().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(fullScreen.isActiveWindow(), 3000);
}

TEST_F(CardOnDesktop, cardKeepsItsLogicalSizeOnHighDensityScreens) {
    waitForCompositor(true);
    Restova restova({QStringLiteral("--preview-water")}, {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")}});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    expectCardOnEveryMonitor(settledScreenshot(QStringLiteral("card-scale-2")), true, 2);
}

TEST_F(CardOnDesktop, clicksBesideTheCardReachTheWindowBelow) {
    waitForCompositor(true);
    const QRect card = panelRect(monitors()[1], cardSize);
    // A window of the user's reaching under the card's shadow margin, left of the card.
    ClickRecorder below(QRect(card.left() - 200, card.top(), 180, 200));
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    Restova restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    QTest::qWait(1000);
    // 30 pixels left of the card: inside the panel window, outside the card.
    clickAt(QPoint(card.left() - 30, card.center().y()));
    QTRY_COMPARE_WITH_TIMEOUT(below.clicks, 1, 3000);
    // The card is still up on both monitors.
    expectCardOnEveryMonitor(settledScreenshot(QStringLiteral("card-click-beside")), true);
}

TEST_F(WithoutCompositor, cardIsOpaqueAndShapedAndTheDesktopNeverBlack) {
    waitForCompositor(false);
    for (const bool withPackage : {false, true}) {
        SCOPED_TRACE(withPackage ? "with an installed video" : "without video");
        TempHome caseHome;
        if (withPackage) {
            installWaterPackage(caseHome.dataHome(), QString());
        }
        Restova restova({QStringLiteral("--preview-water")});
        ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
        EXPECT_TRUE(restova.log().contains(QLatin1String("no compositing manager"))) << restova.log().toStdString();
        const QImage shot = settledScreenshot(withPackage ? QStringLiteral("no-compositor-video")
                                                          : QStringLiteral("no-compositor-card"));
        expectCardOnEveryMonitor(shot, false);
        // Black only in the title's letters: no window painted black over the desktop or the card.
        for (const QRect &monitor : monitors()) {
            const QRect card = panelRect(monitor, cardSize);
            EXPECT_LT(findColour(shot, card, Qt::black, 0).count, card.width() * card.height() / 20);
            EXPECT_EQ(findColour(shot, monitor, Qt::black, 0).count, findColour(shot, card, Qt::black, 0).count);
        }
    }
}

TEST_F(VideoOnDesktop, characterOverTheDesktopAndClicksGoThrough) {
    waitForCompositor(true);
    installWaterPackage(home.dataHome(), QString());
    ClickRecorder below(QRect(monitors()[0].topLeft() + QPoint(60, 860), QSize(200, 150)));
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));

    Restova restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova playing"))) << restova.log().toStdString();
    // After the intro the scene stays on its last frame.
    const QImage shot = settledScreenshot(QStringLiteral("video-compositor"));
    for (const QRect &monitor : monitors()) {
        SCOPED_TRACE(QStringLiteral("monitor at %1").arg(monitor.x()).toStdString());
        // Aspect fill: the 640 × 360 video is scaled by the larger of the two ratios.
        const double scale = std::max(monitor.width() / 640.0, monitor.height() / 360.0);
        const double radius = 120 * scale;
        const QPoint centre = monitor.center();
        EXPECT_TRUE(near(shot.pixel(centre), Qt::red, 8)) << QColor(shot.pixel(centre)).name().toStdString();
        EXPECT_TRUE(near(shot.pixel(centre.x() - int(radius * 0.9), centre.y()), Qt::red, 8));
        // Around the character the desktop (or the user's window) shows unchanged.
        int changed = 0;
        const QList<QRect> own = ownWindows();
        for (int y = monitor.top() + 40; y <= monitor.bottom(); y += 2) {
            for (int x = monitor.left(); x <= monitor.right(); x += 2) {
                const double distance = std::hypot(x - centre.x(), y - centre.y());
                if (distance > radius * 1.05 &&
                    std::none_of(own.begin(), own.end(), [x, y](const QRect &r) { return r.contains(x, y); })) {
                    changed += near(shot.pixel(x, y), background(), 0) ? 0 : 1;
                }
            }
        }
        EXPECT_EQ(changed, 0);
    }
    EXPECT_TRUE(near(shot.pixel(below.geometry().center()), QColor(0x20, 0xC0, 0x40), 2))
        << "the user's window is hidden by the panel";
    clickAt(below.geometry().center());
    QTRY_COMPARE_WITH_TIMEOUT(below.clicks, 1, 3000);
    EXPECT_TRUE(restova.running());
}

TEST_F(VideoOnDesktop, characterShowsAboveAFullScreenWindowAndLetsItsClicksThrough) {
    waitForCompositor(true);
    installWaterPackage(home.dataHome(), QString());
    ClickRecorder fullScreen(monitors()[0]);
    ASSERT_NO_FATAL_FAILURE(showFocusedFullScreen(fullScreen));

    Restova restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova playing"))) << restova.log().toStdString();
    const QImage shot = settledScreenshot(QStringLiteral("video-over-full-screen"));
    const QRect monitor = monitors()[0];
    const QColor green(0x20, 0xC0, 0x40);
    EXPECT_TRUE(near(shot.pixel(monitor.center()), Qt::red, 8)) << "the character is under the full-screen window";
    EXPECT_TRUE(near(shot.pixel(monitor.left() + 100, monitor.bottom() - 100), green, 2));
    EXPECT_TRUE(near(shot.pixel(monitor.center() + QPoint(400, 0)), green, 2));
    // Even on the character itself the click reaches the window below.
    clickAt(monitor.center());
    clickAt(QPoint(monitor.left() + 100, monitor.bottom() - 100));
    QTRY_COMPARE_WITH_TIMEOUT(fullScreen.clicks, 2, 3000);
    EXPECT_TRUE(fullScreen.isActiveWindow()) << "the panel took the focus";
}

// In this process: the reminder panels it has, mapped or not.
QList<ReminderPanel *> panelWidgets() {
    QList<ReminderPanel *> panels;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<ReminderPanel *>(widget)) {
            panels << panel;
        }
    }
    return panels;
}

TEST_F(VideoOnDesktop, readiedPanelsAreTakenByTheNextVideoSceneOrLetGo) {
    waitForCompositor(true);
    // Long enough for every step here, even in a sanitizer build; the lifetime is checked below.
    auto host = std::make_unique<QtSceneHost>(std::chrono::minutes(2));
    host->prepareDisplayPanels();
    host->prepareDisplayPanels(); // a second announcement adds nothing
    ASSERT_EQ(host->preparedCount(), monitors().size());
    const QList<ReminderPanel *> readied = panelWidgets();
    ASSERT_EQ(readied.size(), monitors().size());
    for (ReminderPanel *panel : readied) {
        EXPECT_TRUE(panel->isVisible()) << "mapped ahead, so the scene need not wait for the X server";
        EXPECT_TRUE(monitors().contains(panel->geometry()));
        EXPECT_TRUE(panel->isEmpty());
    }
    // Readied panels show nothing. (changedPixels would skip them: they are windows of this process.
    // Clicks through them are checked on the program's own, in BuiltInOnDesktop.)
    const auto notDesktop = [](const QImage &shot, const QRect &monitor, const QRect &excluded) {
        int count = 0;
        for (int y = monitor.top() + 40; y <= monitor.bottom(); ++y) {
            for (int x = monitor.left(); x <= monitor.right(); ++x) {
                count += excluded.contains(x, y) || near(shot.pixel(x, y), background(), 0) ? 0 : 1;
            }
        }
        return count;
    };
    const QImage readiedShot = settledScreenshot(QStringLiteral("readied-panels"));
    for (const QRect &monitor : monitors()) {
        EXPECT_EQ(notDesktop(readiedShot, monitor, QRect()), 0) << "monitor at " << monitor.x();
    }
    // A card does not use them; a video scene on the first monitor takes that monitor's.
    const QList<ScreenInfo> screens = host->screens();
    PanelContent card;
    card.size = cardSize;
    card.dismiss = [] {};
    auto cardPanel = host->openPanel(screens[0], panelRect(screens[0].frame, cardSize), false, card);
    EXPECT_EQ(host->preparedCount(), monitors().size());
    cardPanel->close();

    PanelContent video;
    video.size = screens[0].frame.size();
    video.videoPath = QStringLiteral("/nonexistent/intro.mov");
    video.dismiss = [] {};
    video.idleVideoPath = [] { return std::optional<QString>(); };
    video.endFrameImage = [] { return std::optional<QImage>(); };
    auto videoPanel = host->openPanel(screens[0], screens[0].frame, true, video);
    EXPECT_EQ(host->preparedCount(), monitors().size() - 1);
    const auto taken = std::find_if(readied.begin(), readied.end(),
                                    [&](ReminderPanel *panel) { return panel->geometry() == screens[0].frame; });
    ASSERT_NE(taken, readied.end());
    EXPECT_TRUE((*taken)->isVisible());
    EXPECT_FALSE((*taken)->isEmpty());
    EXPECT_FALSE((*taken)->view()->isCard());
    EXPECT_TRUE((*taken)->windowFlags() & Qt::WindowTransparentForInput);
    // The readied surface starts transparent: the desktop shows through all of the first monitor.
    EXPECT_EQ(notDesktop(settledScreenshot(QStringLiteral("readied-panel-empty-video")), monitors()[0], QRect()), 0);

    videoPanel->close();
    QTRY_COMPARE_WITH_TIMEOUT(panelWidgets().size(), monitors().size() - 1, 2000);

    // Readied panels nobody takes are let go after their lifetime.
    QtSceneHost brief(std::chrono::milliseconds(500));
    brief.prepareDisplayPanels();
    EXPECT_EQ(brief.preparedCount(), monitors().size());
    QTRY_COMPARE_WITH_TIMEOUT(brief.preparedCount(), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(panelWidgets().size(), monitors().size() - 1, 2000); // the first host's remain
    host.reset();                                                                  // and go with their host
    QTRY_VERIFY(panelWidgets().isEmpty());
}

TEST_F(VideoOnDesktop, dismissEndingClosesTheSceneAfterTheIntro) {
    waitForCompositor(true);
    installWaterPackage(home.dataHome(), QStringLiteral("dismiss"), 3);
    Restova restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    QTest::qWait(700);
    const QImage during = screenshot(QStringLiteral("video-dismiss-during"));
    for (const QRect &monitor : monitors()) {
        EXPECT_TRUE(near(during.pixel(monitor.center()), Qt::red, 8));
    }
    QElapsedTimer timer;
    timer.start();
    bool gone = false;
    while (!gone && timer.elapsed() < 10000) {
        QTest::qWait(250);
        gone = cardsGone(QStringLiteral("video-dismiss-after"));
    }
    EXPECT_TRUE(gone) << restova.log().toStdString();
    EXPECT_TRUE(restova.running());
    EXPECT_TRUE(reminderPanels().isEmpty());
}

TEST_F(WithoutCompositor, dismissEndingClosesTheCardAfterTheIntrosDuration) {
    waitForCompositor(false);
    installWaterPackage(home.dataHome(), QStringLiteral("dismiss"), 3);
    Restova restova({QStringLiteral("--preview-water")});
    ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
    QElapsedTimer shown;
    shown.start();
    QTest::qWait(1000);
    // The opaque card stands in for the video...
    EXPECT_FALSE(cardsGone(QStringLiteral("no-compositor-dismiss-during")));
    // ...and leaves by itself when the three-second intro would have ended.
    bool gone = false;
    while (!gone && shown.elapsed() < 12000) {
        QTest::qWait(250);
        gone = cardsGone(QStringLiteral("no-compositor-dismiss-after"));
    }
    EXPECT_TRUE(gone) << restova.log().toStdString();
    EXPECT_GE(shown.elapsed(), 2800);
    EXPECT_TRUE(restova.waitFor(QStringLiteral("Restova finished intro.mov after 3.0 s"), 2000))
        << restova.log().toStdString();
    EXPECT_EQ(restova.log().count(QStringLiteral("Restova finished")), 1) << restova.log().toStdString();
    EXPECT_TRUE(restova.running());
    EXPECT_TRUE(reminderPanels().isEmpty());
}

// The Dock icon's counterpart: a taskbar entry with the application's icon, only with the switch.
TEST_F(ShellOnDesktop, iconPreviewDockPutsRestovaInTheTaskbarWithItsIcon) {
    for (const bool dock : {false, true}) {
        SCOPED_TRACE(dock ? "with --icon-preview-dock" : "without it");
        QStringList arguments{QStringLiteral("--preview-water")};
        if (dock) {
            arguments << QStringLiteral("--icon-preview-dock");
        }
        Restova restova(arguments);
        ASSERT_TRUE(restova.waitFor(QStringLiteral("on 2 display(s)"))) << restova.log().toStdString();
        QTest::qWait(500);
        QStringList entries = taskbarEntriesOf(QStringLiteral("restova"));
        QElapsedTimer timer;
        timer.start();
        while (dock && entries.isEmpty() && timer.elapsed() < 5000) {
            QTest::qWait(200);
            entries = taskbarEntriesOf(QStringLiteral("restova"));
        }
        // The reminder cards are never taskbar entries.
        EXPECT_GE(reminderPanels().size(), 2);
        ASSERT_EQ(entries.size(), dock ? 1 : 0) << entries.join(QLatin1Char(' ')).toStdString();
        if (!dock) {
            continue;
        }
        // xprop draws each image of the icon after a header with its size.
        const QString icon =
            run(QStringLiteral("xprop"), {QStringLiteral("-id"), entries[0], QStringLiteral("_NET_WM_ICON")});
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("_NET_WM_ICON\\(CARDINAL\\) = \\s*Icon \\((\\d+) x (\\d+)\\)"))
                .match(icon);
        ASSERT_TRUE(size.hasMatch()) << icon.left(200).toStdString();
        EXPECT_GE(size.captured(1).toInt(), 16);
        EXPECT_GE(size.captured(2).toInt(), 16);
        const QString properties =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-id"), entries[0], QStringLiteral("WM_NAME"), QStringLiteral("_NET_WM_STATE")});
        EXPECT_TRUE(properties.contains(QRegularExpression(QStringLiteral("WM_NAME\\(\\w+\\) = \"Restova\""))))
            << properties.toStdString();
        // Minimized: it covers nothing on the desktop.
        EXPECT_TRUE(properties.contains(QLatin1String("_NET_WM_STATE_HIDDEN"))) << properties.toStdString();
    }
}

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
    Restova restova(arguments, {{QStringLiteral("RESTOVA_MEDIA_DIR"), QString()}});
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
        EXPECT_GT(findColour(first, figure, QColor(0x29, 0x21, 0x38), 6).count, 2000);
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
    Restova restova({QStringLiteral("--preview-water")}, {{QStringLiteral("RESTOVA_MEDIA_DIR"), QString()}});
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
