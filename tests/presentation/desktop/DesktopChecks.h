#pragma once

#include "desktop/qt/QSettingsStore.h"
#include "desktop/x11/QtSceneHost.h"
#include "desktop/x11/ReminderPanel.h"
#include "desktop/x11/X11Desktop.h"
#include "presentation/ReminderView.h"
#include "presentation/Scene.h"
#include "schedule/ScheduleStorage.h"
#include "support/RestovaProcess.h"
#include "support/Screenshots.h"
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

// What the real-desktop tests share. They run on the desktop of tests/support/session.sh --x11: two
// monitors side by side, a solid root colour, openbox, a compositor (or none) and a tray host.

inline const QColor purple(0xAF, 0x52, 0xDE);

inline QColor background() {
    return QColor(QString::fromLocal8Bit(qgetenv("RESTOVA_DESKTOP_BACKGROUND")));
}

inline bool near(QRgb pixel, const QColor &color, int tolerance) {
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance &&
           std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

inline QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAll());
}

// The root window as the user sees it, kept in the build tree for a look; one folder per
// desktop, since several desktops run these tests at once.
inline QImage screenshot(const QString &name) {
    const QString path = screenshotPath(name);
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    QImage image(path);
    return image.convertToFormat(QImage::Format_RGB32);
}

// The screen once it has stopped changing (the card's spring settled, the video on its last
// frame): shots a fifth of a second apart until two agree, for at most eight seconds. The
// first comes after the spring's duration, so a panel not yet drawn does not pass for settled.
inline QImage settledScreenshot(const QString &name) {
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

inline void xdotool(const QStringList &arguments) {
    run(QStringLiteral("xdotool"), arguments);
}

inline void clickAt(const QPoint &point) {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

inline QList<QRect> monitors() {
    QList<QRect> frames;
    for (QScreen *screen : QGuiApplication::screens()) {
        frames << screen->geometry();
    }
    return frames;
}

// The test's own windows, with their frames, are not part of the desktop.
inline QList<QRect> ownWindows() {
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
inline int changedPixels(const QImage &image, const QRect &area, const QRect &excluded = {}) {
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

inline Blob findColour(const QImage &image, const QRect &area, const QColor &color, int tolerance) {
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

inline QStringList windowsOfClass(const QString &className) {
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), className})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The reminder panels on screen: the program's visible top-level windows (its tray icon is a
// window of its own, inside the tray host).
inline QStringList reminderPanels() {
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
inline QStringList taskbarEntriesOf(const QString &className) {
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

inline QString activeWindow() {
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
inline void showFocusedFullScreen(ClickRecorder &window) {
    window.showFullScreen();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::qWait(300);
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runsOnX11());
        ASSERT_TRUE(background().isValid()) << "run through tests/support/session.sh --x11";
        ASSERT_EQ(monitors().size(), 2) << "the harness provides two monitors";
        ASSERT_NE(monitors()[0], monitors()[1]);
    }

    TempHome home;
    // The card's tests: the built-in actions without their rendered media.
    ScopedEnv withoutBuiltInMedia{"RESTOVA_MEDIA_DIR", QByteArray()};
};

inline void waitForCompositor(bool expected) {
    QElapsedTimer timer;
    timer.start();
    while (compositingManagerRunning() != expected && timer.elapsed() < 5000) {
        QTest::qWait(50);
    }
    ASSERT_EQ(compositingManagerRunning(), expected);
}

// scale: the program's device pixels per logical pixel; the card is 420 × 340 logical pixels.
inline void expectCardOnEveryMonitor(const QImage &shot, bool withShadow, int scale = 1) {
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

inline bool cardsGone(const QString &name) {
    const QImage shot = screenshot(name);
    for (const QRect &monitor : monitors()) {
        if (changedPixels(shot, monitor) != 0) {
            return false;
        }
    }
    return true;
}

using CardOnDesktop = DesktopTest;
using WithoutCompositor = DesktopTest;
using VideoOnDesktop = DesktopTest;
using ShellOnDesktop = DesktopTest;
