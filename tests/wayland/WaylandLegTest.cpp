#include "desktop/qt/QSettingsStore.h"
#include "Pictures.h"
#include "presentation/Scene.h"
#include "schedule/ScheduleStorage.h"
#include "support/TestEnvironment.h"
#include "WaylandSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

#include <iostream>

// Runs inside tests/support/session.sh --wayland. The user's windows are a native Wayland one, full screen
// on the left output, and an X11 one, full screen on the right; clicks go through the compositor itself.

namespace {

const QColor nativeColour(0x20, 0xC0, 0x40);
const QColor x11Colour(0xE0, 0x80, 0x20);

class WaylandLeg : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "run through tests/support/session.sh --wayland";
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
        if (compositor() == Compositor::sway) {
            // Where each belongs, whichever output had the focus when it opened.
            for (const auto &[title, output] : {std::pair{"wayland", "HEADLESS-1"}, std::pair{"xcb", "HEADLESS-2"}}) {
                run(QStringLiteral("swaymsg"),
                    {QStringLiteral("[title=\"^click log %1$\"] move container to output %2, fullscreen enable")
                         .arg(QLatin1String(title), QLatin1String(output))});
            }
            QTest::qWait(300);
        }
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
        // Without Restova both windows cover their outputs (once the compositor's opening animations
        // are over) and take clicks: the harness works.
        for (int output : {0, 1}) {
            int uncovered = 0;
            QElapsedTimer waited;
            waited.start();
            bool nudged = false;
            EXPECT_TRUE(waitUntil(
                [&] {
                    if (compositor() == Compositor::sway && !nudged && waited.elapsed() > 2000) {
                        // Now and then, after a leg's Restova has gone, sway shows a new full-screen
                        // window's output empty until the window is configured again.
                        nudged = true;
                        run(QStringLiteral("swaymsg"),
                            {QStringLiteral("[title=\"^click log %1$\"] fullscreen disable, fullscreen enable")
                                 .arg(output == 0 ? QStringLiteral("wayland") : QStringLiteral("xcb"))});
                    }
                    if (compositor() == Compositor::gnome && !nudged && waited.elapsed() > 2000) {
                        // Now and then GNOME Shell 48 makes the X11 window full screen on the first monitor,
                        // whichever it was opened on: it is put where it belongs.
                        nudged = true;
                        QDBusInterface shell(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                             QStringLiteral("org.gnome.Shell"));
                        shell.call(QStringLiteral("Eval"),
                                   QStringLiteral("global.get_window_actors().map(a => a.meta_window)"
                                                  ".filter(w => w.get_title() === 'click log %1')"
                                                  ".forEach(w => { w.unmake_fullscreen(); w.move_to_monitor(%2);"
                                                  " w.make_fullscreen(); })")
                                       .arg(output == 0 ? QStringLiteral("wayland") : QStringLiteral("xcb"))
                                       .arg(output));
                    }
                    const QImage shot = screenshot(
                        output,
                        QStringLiteral("%1-windows-%2")
                            .arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                     .left(24))
                            .arg(output));
                    uncovered = pixelsNotOf(shot, output == 0 ? nativeColour : x11Colour, QRect());
                    return uncovered == 0;
                },
                8000))
                << "output " << output << " is not covered by its window: " << uncovered << " pixels"
                << (compositor() == Compositor::sway
                        ? run(QStringLiteral("sh"),
                              {QStringLiteral("-c"), QStringLiteral("swaymsg -t get_tree | grep -E "
                                                                    "'\"(name|fullscreen_mode|visible|focused)\"'")})
                              .simplified()
                              .toStdString()
                        : std::string());
        }
        ASSERT_FALSE(HasFailure());
        expectClick(*x11, QPoint(600, 500), "x11 window, no Restova");
        expectClick(*native, QPoint(600, 500), "native window, no Restova");
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(waitUntil([&] { return native->active(); })) << "the clicked window has the keyboard";
    }

    // A click through the compositor reaches the window at that point, where it was aimed.
    void expectClick(UserWindow &window, const QPoint &local, const char *what,
                     Pointer::After after = Pointer::After::park) {
        SCOPED_TRACE(what);
        const qsizetype before = window.presses().size();
        ASSERT_TRUE(pointer.click(window.global(local), after));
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

    // Without a tray, where the window manager gives every new window the keyboard (sway), the menu window
    // is unmanaged and stays above full-screen windows: closed with its own button, as a user would, so
    // that around the reminder the screen shows the user's windows alone.
    void closeUnmanagedMenuWindow(qint64 pid) {
        if (compositor() != Compositor::sway) {
            return;
        }
        std::optional<XWindow> window;
        ASSERT_TRUE(waitUntil(
            [&] {
                const QString id =
                    run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(pid), QStringLiteral("--name"), QStringLiteral("^Restova$")})
                        .trimmed();
                for (const XWindow &shown : visibleWindowsOf(pid)) {
                    if (!id.isEmpty() && shown.id == id.section(QLatin1Char('\n'), 0, 0)) {
                        window = shown;
                    }
                }
                return window.has_value();
            },
            5000))
            << "no menu window";
        ASSERT_TRUE(pointer.click(QPoint(window->frame.right() - 20, window->frame.top() + 20)));
        ASSERT_TRUE(waitUntil([&] { return !windowOf(pid, [&](const QRect &r) { return r == window->frame; }); }, 3000))
            << "the menu window did not close";
    }

    // An absolute path (see main): TempHome gives every program a runtime folder of its own.
    QString waylandSocket = qEnvironmentVariable("WAYLAND_DISPLAY");
    Pointer pointer;
    std::unique_ptr<UserWindow> native;
    std::unique_ptr<UserWindow> x11;
    TempHome home;
};

} // namespace

TEST_F(WaylandLeg, previewShowsTheFigureOnBothOutputsWhileClicksAndTheKeyboardStayWithTheUser) {
    const int lossesBefore = native->focusLosses();
    RestovaProcess restova({QStringLiteral("--preview-water")}, onWayland(waylandSocket));
    closeUnmanagedMenuWindow(restova.pid());
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova switched to looping idle video"), 20000))
        << restova.log().toStdString();
    QTest::qWait(600);

    // The figure on both outputs, and around it the user's windows unchanged.
    for (int output : {0, 1}) {
        SCOPED_TRACE(output == 0 ? "over the native window" : "over the X11 window");
        const QImage shot = screenshot(output, QStringLiteral("preview-water-%1").arg(output));
        const double scale = shot.width() / 1280.0;
        const QRect figure = onOutput(figureArea, scale);
        EXPECT_GT(pixelsOf(shot, figure, QColor(0x3d, 0x34, 0x70), 6), int(800 * scale * scale)) << "her hair";
        EXPECT_GT(pixelsOf(shot, figure, Qt::white, 2), int(60 * scale * scale)) << "her head band's dots";
        EXPECT_EQ(pixelsNotOf(shot, output == 0 ? nativeColour : x11Colour, figure), 0) << "transparent around her";
    }
    // The user's window kept the keyboard while the reminder came up.
    EXPECT_TRUE(native->active());
    EXPECT_EQ(native->focusLosses(), lossesBefore);

    expectClicksReachBothWindows("while the figure is up");
    EXPECT_EQ(restova.qprocess().state(), QProcess::Running);
}

// An action without a video is a small card that takes its own clicks, an X11 window on every
// desktop: it stays above the full-screen windows, and clicks beside it reach them.
TEST_F(WaylandLeg, cardStaysAboveTheFullScreenWindowsAndClicksBesideItReachThem) {
    const int lossesBefore = native->focusLosses();
    // The built-in actions without their rendered media: the card.
    RestovaProcess restova({QStringLiteral("--preview-water")},
                           onWayland(waylandSocket, {{QStringLiteral("RESTOVA_MEDIA_DIR"), QStringLiteral("")}}));
    closeUnmanagedMenuWindow(restova.pid());
    ASSERT_TRUE(restova.waitFor(QStringLiteral("Restova showed"), 20000)) << restova.log().toStdString();
    QElapsedTimer sinceShown;
    sinceShown.start();
    const QRect card = panelRect(QRect(0, 0, 1280, 720), cardSize);
    const auto cardOnTop = [&](int output, const QString &name) {
        const QImage shot = screenshot(output, name);
        const QRect inside = card.adjusted(12, 12, -12, -12);
        return inside.width() * inside.height() - pixelsOf(shot, inside, output == 0 ? nativeColour : x11Colour, 2) >
               inside.width() * inside.height() * 95 / 100;
    };
    for (int output : {0, 1}) {
        SCOPED_TRACE(output == 0 ? "over the native window" : "over the X11 window");
        // The card's spring settles in about a second; a loaded compositor may take a moment longer.
        QTest::qWait(int(std::max<qint64>(0, 1500 - sinceShown.elapsed())));
        EXPECT_TRUE(waitUntil([&] { return cardOnTop(output, QStringLiteral("card-%1").arg(output)); }, 3000))
            << "the card is not on top";
        std::cout << "card on top of output " << output << " " << sinceShown.elapsed() << " ms after it showed"
                  << std::endl;
        const QImage shot = screenshot(output, QStringLiteral("card-%1").arg(output));
        EXPECT_EQ(
            pixelsNotOf(shot, output == 0 ? nativeColour : x11Colour, card.marginsAdded(QMargins(60, 40, 60, 70))), 0)
            << "beside the card";
    }
    EXPECT_TRUE(native->active()) << "the card took the keyboard";
    EXPECT_EQ(native->focusLosses(), lossesBefore);
    expectClick(*native, QPoint(200, 300), "native window, beside the card");
    expectClick(*native, QPoint(1100, 650), "native window, below and right of the card");
    expectClick(*x11, QPoint(200, 300), "X11 window, beside the card");
    // Well after it came in, a click on the window beside it must not bring that window above it.
    QTest::qWait(int(std::max<qint64>(0, 6000 - sinceShown.elapsed())));
    expectClick(*native, QPoint(200, 300), "native window, beside the card, later");
    QTest::qWait(300);
    EXPECT_TRUE(cardOnTop(0, QStringLiteral("card-later-0"))) << "the card went below the window clicked beside it";
    EXPECT_EQ(restova.qprocess().state(), QProcess::Running);
}

TEST_F(WaylandLeg, scheduledSceneLetsClicksThroughWhileItsPanelsAreReadiedShownAndAfterItCloses) {
    installWaterPackage(home.dataHome(), QStringLiteral("dismiss"), 2.0);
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
    RestovaProcess restova({}, onWayland(waylandSocket));
    closeUnmanagedMenuWindow(restova.pid());

    // Inside the readied window, before the scene: 3.5 s to 5.5 s after the start.
    QTest::qWait(int(std::max<qint64>(0, 3500 - sinceStart.elapsed())));
    EXPECT_FALSE(restova.log().contains(QLatin1String("Restova showed"))) << restova.log().toStdString();
    const QRect figure = onOutput(figureArea, 1.0);
    // The panels are readied for 3 s only, and a loaded GNOME Shell takes most of a second a click: no
    // screenshot follows until the scene, so the pointer is parked once, after the last.
    expectClick(*native, figure.center(), "native window, panels readied", Pointer::After::stay);
    EXPECT_TRUE(native->active());
    EXPECT_EQ(native->focusLosses(), lossesBefore) << "readied panels took the keyboard";
    expectClick(*x11, QPoint(640, 360), "X11 window, panels readied, at the centre", Pointer::After::stay);
    expectClick(*native, QPoint(640, 360), "native window, panels readied, at the centre");
    std::cout << "the readied panels' clicks were done " << sinceStart.elapsed() << " ms after the start" << std::endl;
    // A loaded compositor moves its pointer slowly; what matters is that the scene had not begun.
    EXPECT_FALSE(restova.log().contains(QLatin1String("Restova showed")))
        << "the clicks came too late to meet the readied panels, " << sinceStart.elapsed() << " ms after the start";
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
    EXPECT_EQ(restova.qprocess().state(), QProcess::Running);
}

// The session's right output has scale 2 (session.sh --wayland NAME --scale2): the figure must be drawn in its
// pixels, not drawn at scale 1 and enlarged by the compositor. The left output's picture, enlarged
// here both ways a compositor would (repeating pixels, or smoothly), is the measure.
TEST_F(WaylandLeg, figureEdgesAreAsSharpOnAScale2OutputAsOnAScale1One) {
    if (qgetenv("RESTOVA_WAYLAND_SCALE2") != "1") {
        GTEST_SKIP() << "needs a session with a scale-2 output (session.sh --wayland NAME --scale2)";
    }
    RestovaProcess restova({QStringLiteral("--preview-water")}, onWayland(waylandSocket));
    closeUnmanagedMenuWindow(restova.pid());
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
    RestovaProcess restova({}, onWayland(waylandSocket));
    ASSERT_TRUE(restova.waitFor(QStringLiteral("its menu is in a window"))) << restova.log().toStdString();
    const qint64 pid = restova.pid();
    std::optional<XWindow> menuWindow;
    ASSERT_TRUE(waitUntil([&] {
        return (menuWindow = windowOf(pid, [](const QRect &r) { return r.width() > 200 && r.height() > 50; }))
            .has_value();
    })) << restova.log().toStdString();
    QTest::qWait(500);
    const int output = menuWindow->frame.center().x() < 1280 ? 0 : 1;
    screenshot(output, QStringLiteral("menu-window"));
    const int menuWidth = menuWindow->frame.width();
    EXPECT_TRUE(native->active()) << "the menu window took the keyboard from the user's window";
    EXPECT_EQ(native->focusLosses(), lossesBefore);

    if (compositor() == Compositor::sway) {
        // There it is a window the window manager does not manage, above the user's: it still takes clicks
        // without the keyboard, its button opens the menu, and its own button closes it.
        const QPoint button(menuWindow->frame.center().x(), menuWindow->frame.bottom() - 24);
        ASSERT_TRUE(pointer.click(button));
        std::optional<XWindow> menu;
        ASSERT_TRUE(waitUntil(
            [&] {
                return (menu =
                            windowOf(pid, [&](const QRect &r) { return r.height() >= 150 && r != menuWindow->frame; }))
                    .has_value();
            },
            5000))
            << "a click on the unmanaged window's button opened no menu";
        screenshot(output, QStringLiteral("menu-window-unmanaged-menu"));
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(waitUntil([&] { return !windowOf(pid, [&](const QRect &r) { return r == menu->frame; }); }, 3000));
        EXPECT_TRUE(native->active()) << "a click on the menu window took the keyboard";
        ASSERT_TRUE(pointer.click(QPoint(menuWindow->frame.right() - 20, menuWindow->frame.top() + 20)));
        EXPECT_TRUE(
            waitUntil([&] { return !windowOf(pid, [&](const QRect &r) { return r == menuWindow->frame; }); }, 3000))
            << "its close button did not close the menu window";
        EXPECT_TRUE(native->active());
    }

    // Shown without the keyboard, it may open behind the user's window (KWin stacks it there):
    // starting the program again brings it forward, as the README says.
    {
        RestovaProcess again({}, onWayland(waylandSocket));
        ASSERT_TRUE(again.qprocess().waitForFinished(10000)) << again.log().toStdString();
    }
    QTest::qWait(500);
    if (compositor() == Compositor::sway) {
        // The plan editor a later start opens is centred over the menu window there: the user moves it.
        run(QStringLiteral("swaymsg"), {QStringLiteral("[title=\"^Reminder Plans$\"] move position 0 0")});
        QTest::qWait(300);
    }
    // The menu window keeps its width; the plan editor that opens too is wider.
    ASSERT_TRUE(waitUntil([&] {
        return (menuWindow =
                    windowOf(pid, [menuWidth](const QRect &r) { return r.width() == menuWidth && r.height() > 50; }))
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
    // Down skips the greyed countdown: Preview Action, Reminder Plans, Pause, the two hold check items,
    // then Temporary Reminder and its first item, water in one minute.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("Down"),
         QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
         QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Return")});
    const auto stored = [] {
        QSettings settings(QSettingsStore::standardPath(), QSettings::IniFormat);
        return QJsonDocument::fromJson(settings.value(ScheduleKeys::oneTime).toByteArray()).array().size();
    };
    EXPECT_TRUE(waitUntil([&] { return stored() == 1; }, 5000)) << restova.log().toStdString();
    EXPECT_EQ(restova.qprocess().state(), QProcess::Running);
}

// A session with a tray host (session.sh --wayland NAME --tray: swaybar with tray_output *, GNOME's AppIndicator
// extension). The icon is found as what Restova adds to the bar's right half; the native window is the only
// user's window, ordinary, on the left output, and the pointer waits away from the bar.
class WaylandTray : public WaylandLeg {
protected:
    void SetUp() override {
        if (qgetenv("RESTOVA_WAYLAND_TRAY") != "1" || compositor() == Compositor::kwin) {
            GTEST_SKIP() << "needs a tray host (session.sh --wayland sway|gnome --tray)";
        }
        WaylandLeg::SetUp();
        ASSERT_FALSE(HasFailure());
        x11.reset();
        native = std::make_unique<UserWindow>(QStringLiteral("wayland"), 0, nativeColour, true);
        ASSERT_TRUE(waitUntil([&] { return native->shown(); }));
        // Away from the bar, whose items light up under the pointer.
        pointer.parking = QPoint(2500, 700);
        ASSERT_TRUE(pointer.park());
        QTest::qWait(500);
        before = screenshot(0, QStringLiteral("tray-before"));
    }

    // Where Restova's icon appeared in the bar once it was up.
    std::optional<QRect> iconOf(RestovaProcess &restova) {
        QRect icon;
        const bool found = waitUntil(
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
            15000);
        EXPECT_TRUE(found) << "no tray icon appeared: " << restova.log().toStdString();
        EXPECT_FALSE(restova.log().contains(QLatin1String("its menu is in a window"))) << restova.log().toStdString();
        EXPECT_LE(icon.width(), 40);
        return found ? std::optional(icon) : std::nullopt;
    }

    // Restova's menu, open beside the bar at the top, by the icon: not at the centre of the screen.
    std::optional<XWindow> menuBesideTheBar(RestovaProcess &restova) {
        std::optional<XWindow> menu;
        const bool opened = waitUntil(
            [&] {
                return (menu = windowOf(restova.pid(), [](const QRect &r) { return r.height() >= 150; })).has_value();
            },
            5000);
        EXPECT_TRUE(opened) << "a click on the tray icon opened no menu";
        if (!opened) {
            return std::nullopt;
        }
        QTest::qWait(400);
        screenshot(menu->frame.center().x() < 1280 ? 0 : 1, QStringLiteral("tray-menu"));
        EXPECT_LT(menu->frame.top(), 60) << "menu at " << menu->frame.x() << "," << menu->frame.y()
                                         << restova.log().toStdString();
        EXPECT_GT(menu->frame.right(), 900);
        return menu;
    }

    QImage before;
};

// A click through the compositor opens the menu (on sway near the bar), and a one-time reminder it schedules
// is stored.
TEST_F(WaylandTray, trayIconOpensTheMenuAtTheBarAndItsReminderIsStored) {
    RestovaProcess restova({}, onWayland(waylandSocket));
    const std::optional<QRect> icon = iconOf(restova);
    ASSERT_TRUE(icon);

    const auto stored = [] {
        QSettings settings(QSettingsStore::standardPath(), QSettings::IniFormat);
        return QJsonDocument::fromJson(settings.value(ScheduleKeys::oneTime).toByteArray()).array().size();
    };
    // The hand stays on the icon while the menu opens (GNOME's own menu would follow it).
    if (compositor() != Compositor::gnome) {
        pointer.parking = icon->center();
    }
    ASSERT_TRUE(pointer.click(icon->center()));
    if (compositor() == Compositor::gnome) {
        // The extension draws the menu itself, from the exported one: its items are clicked where
        // the shell says their labels are.
        std::optional<QPoint> item;
        ASSERT_TRUE(
            waitUntil([&] { return (item = shellLabel(QStringLiteral("Temporary Reminder"))).has_value(); }, 5000))
            << "a click on the tray icon opened no menu";
        QTest::qWait(300);
        screenshot(0, QStringLiteral("tray-menu"));
        const QPoint submenuAt = *item;
        ASSERT_TRUE(pointer.click(*item));
        const bool submenuOpened =
            waitUntil([&] { return (item = shellLabel(QStringLiteral("Water in 1 minute"))).has_value(); }, 5000);
        if (!submenuOpened) {
            screenshot(0, QStringLiteral("tray-submenu-missing"));
        }
        ASSERT_TRUE(submenuOpened) << "a click on Temporary Reminder (" << submenuAt.x() << ", " << submenuAt.y()
                                   << ") opened no submenu";
        QTest::qWait(300);
        screenshot(0, QStringLiteral("tray-submenu"));
        ASSERT_TRUE(pointer.click(*item));
        EXPECT_TRUE(waitUntil([&] { return stored() == 1; }, 5000)) << restova.log().toStdString();
        return;
    }
    ASSERT_TRUE(menuBesideTheBar(restova));
    run(QStringLiteral("xdotool"),
        {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("Down"),
         QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
         QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Return")});
    EXPECT_TRUE(waitUntil([&] { return stored() == 1; }, 5000)) << restova.log().toStdString();
}

// A right click opens the same menu. swaybar draws no exported menu: it asks the item for its context menu.
TEST_F(WaylandTray, trayIconOpensTheMenuOnARightClickToo) {
    RestovaProcess restova({}, onWayland(waylandSocket));
    const std::optional<QRect> icon = iconOf(restova);
    ASSERT_TRUE(icon);
    if (compositor() != Compositor::gnome) {
        pointer.parking = icon->center();
    }
    ASSERT_TRUE(pointer.click(icon->center(), Pointer::After::park, Pointer::Button::right));
    if (compositor() == Compositor::gnome) {
        // The extension draws the exported menu itself; Restova's own must not open over it.
        EXPECT_TRUE(waitUntil([&] { return shellLabel(QStringLiteral("Temporary Reminder")).has_value(); }, 5000))
            << "a right click on the tray icon opened no menu";
        QTest::qWait(700);
        screenshot(0, QStringLiteral("tray-menu-right-click"));
        EXPECT_FALSE(windowOf(restova.pid(), [](const QRect &r) { return r.height() >= 150; }))
            << "a second menu opened over the shell's";
        return;
    }
    EXPECT_TRUE(menuBesideTheBar(restova));
}

// Lists without a display; runs inside tests/support/session.sh --wayland. WAYLAND_DISPLAY becomes an absolute path,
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
