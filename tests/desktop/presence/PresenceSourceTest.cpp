// Each presence source against the real thing, each suite in a session of its own (see CMakeLists.txt).
#include "app/SessionPresence.h"
#include "desktop/session/GnomeDoNotDisturb.h"
#include "desktop/session/GnomeSessionInhibitors.h"
#include "desktop/session/MutterIdleMonitor.h"
#include "desktop/session/ScreenSaverLock.h"
#include "desktop/session/XfceDoNotDisturb.h"
#include "desktop/wayland/SwayOutputPower.h"
#include "desktop/wayland/WaylandConnection.h"
#include "desktop/wayland/WaylandDpms.h"
#include "desktop/wayland/WaylandIdle.h"
#include "desktop/x11/X11Dpms.h"
#include "desktop/x11/X11FullScreen.h"
#include "desktop/x11/X11InputWatch.h"
#include "desktop/x11/XScreenSaverIdle.h"
#include "support/RestovaProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include "dpms-client-protocol.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Puts presence sources in front of real servers, buses and tools, causes a change from outside,
// and reads the answer back through contribute or SessionPresence's state. Polled sources are
// asked explicitly, while those that listen to signals are given time with waitUntil, often with a
// condition that is never true, which makes it a plain wait. The X11 tests share the fixture's
// connection, and the Wayland tests open their own through testCompositor. Where no real service
// suits, small D-Bus objects play it on a connection of their own. Tests that a display server
// cannot support are skipped.
bool run(const QString &program, const QStringList &arguments) {
    // A program that cannot be started or that crashes gives a negative result, so it counts as a
    // failure like any non-zero exit code.
    return QProcess::execute(program, arguments) == 0;
}

// ---------------------------------------------------------------------------------------------
// X11 sessions: the desktop harness (Xorg, openbox) with xdotool for input.

class X11Presence : public ::testing::Test {
protected:
    void SetUp() override {
        connection = xcb_connect(nullptr, &screenNumber);
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for; TearDown can disconnect it either way.
        ASSERT_EQ(xcb_connection_has_error(connection), 0) << "needs an X display";
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // xcb offers the screens only as an iterator, so it is stepped to the display's default
        // one: for display :0.1, screenNumber is 1 and one step is made.
        for (int i = 0; i < screenNumber; ++i) {
            xcb_screen_next(&screens);
        }
        screen = screens.data;
    }
    void TearDown() override { xcb_disconnect(connection); }

    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        // Copied out before the reply, which belongs to the caller, is freed.
        const xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    }

    // A managed window that asks the window manager for full screen (or not) from the start.
    xcb_window_t makeWindow(bool fullScreen, quint32 pid) {
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t values[] = {screen->black_pixel};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        // Has to come before the window is mapped: that is when the window manager reads the state
        // a window wishes to start in.
        if (fullScreen) {
            const xcb_atom_t state = atom("_NET_WM_STATE_FULLSCREEN");
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1,
                                &state);
        }
        // The process id is what lets a test pass the window off as another program's or as the
        // test's own.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
        xcb_map_window(connection, window);
        // xcb only queues requests; without the flush the window might not exist yet for xdotool,
        // which talks to the server on another connection.
        xcb_flush(connection);
        return window;
    }

    void activate(xcb_window_t window) {
        // With --sync, xdotool returns only once the window is active, so the caller can look at
        // the focus straight away.
        ASSERT_TRUE(run(QStringLiteral("xdotool"),
                        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)}));
    }

    xcb_connection_t *connection = nullptr;
    int screenNumber = 0;
    xcb_screen_t *screen = nullptr;
};

TEST_F(X11Presence, screenSaverIdleTimeMovesWithInput) {
    // The last argument is the idle threshold in milliseconds; the pause of 1700 ms below passes
    // it with 200 ms to spare.
    auto idle = XScreenSaverIdle::open(connection, screen->root, 1500);
    ASSERT_TRUE(idle) << "the X server lacks MIT-SCREEN-SAVER";
    ASSERT_TRUE(
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")}));
    idle->poll();
    const quint32 afterInput = idle->lastIdleMilliseconds();
    EXPECT_LT(afterInput, 1000u);
    PresenceState state;
    idle->contribute(state);
    EXPECT_FALSE(state.idle);

    // Counted only from here, after the first poll, so the expected totals are exact: 1 when
    // idleness begins and 2 when it ends.
    int changes = 0;
    QObject::connect(idle.get(), &PresenceSource::changed, [&changes] { ++changes; });
    QThread::msleep(1700);
    // Time passing does not announce itself here: the poll is what reads the new idle time and
    // emits the change.
    idle->poll();
    EXPECT_GE(idle->lastIdleMilliseconds(), 1500u);
    idle->contribute(state);
    EXPECT_TRUE(state.idle);
    EXPECT_EQ(changes, 1);

    ASSERT_TRUE(
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("320"), QStringLiteral("310")}));
    idle->poll();
    EXPECT_LT(idle->lastIdleMilliseconds(), 1000u);
    // Cleared so that the idle flag checked next can come only from this contribute call and not
    // from the one above.
    state = {};
    idle->contribute(state);
    EXPECT_FALSE(state.idle);
    EXPECT_EQ(changes, 2);
}

TEST_F(X11Presence, onlyAFocusedFullScreenWindowOfAnotherProgramHolds) {
    auto fullScreen = X11FullScreen::open(connection, screen->root);
    ASSERT_TRUE(fullScreen);
    // Polls on each call, so waitUntil keeps asking the X server afresh until the window manager
    // has caught up.
    const auto isFullScreen = [&] {
        fullScreen->poll();
        PresenceState state;
        fullScreen->contribute(state);
        return state.fullScreen;
    };
    // It only has to differ from this process's id, since the source under test runs inside the
    // test and takes that id for its own.
    const quint32 otherProgram = quint32(getpid()) + 1;

    const xcb_window_t film = makeWindow(true, otherProgram);
    activate(film);
    EXPECT_TRUE(waitUntil(isFullScreen, 3000, 10)) << "a focused full-screen window holds";

    // The film window stays full screen behind this one, so only the loss of focus can change the
    // answer.
    const xcb_window_t editor = makeWindow(false, otherProgram);
    activate(editor);
    EXPECT_TRUE(waitUntil([&] { return !isFullScreen(); }, 3000, 10)) << "a full-screen window without focus does not";

    const xcb_window_t ownPanel = makeWindow(true, quint32(getpid()));
    activate(ownPanel);
    // A fixed pause, because the answer is already false: waiting for false would succeed at once
    // and prove nothing.
    QThread::msleep(300);
    EXPECT_FALSE(isFullScreen()) << "our own windows never hold";

    // Holding again is checked first, so that the release after the window is destroyed is a real
    // change.
    activate(film);
    EXPECT_TRUE(waitUntil(isFullScreen, 3000, 10));
    xcb_destroy_window(connection, film);
    xcb_flush(connection);
    EXPECT_TRUE(waitUntil([&] { return !isFullScreen(); }, 3000, 10)) << "closing it releases";
}

// The return of a user who has been away is signalled by the X server at the first input, without a poll.
TEST_F(X11Presence, inputWatchSignalsTheNextInputOnceWhenArmed) {
    auto watch = X11InputWatch::open();
    ASSERT_TRUE(watch) << "the X server lacks SYNC's IDLETIME counter";
    int inputs = 0;
    QObject::connect(watch.get(), &X11InputWatch::input, [&inputs] { ++inputs; });
    QThread::msleep(300);
    // Moves the pointer before any arming; the watch has to stay silent although the server sees
    // the input.
    ASSERT_TRUE(
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("200")}));
    EXPECT_FALSE(waitUntil([&] { return inputs > 0; }, 300, 10)) << "unarmed, input says nothing";

    // Two passes show that the watch can be armed again after it has fired. The positions differ
    // from the 200 and 300 used around them, so each move really moves the pointer.
    for (const char *x : {"240", "260"}) {
        SCOPED_TRACE(x);
        // Lets the user count as away for a while before arming, so that the previous pointer move
        // is not taken for the next input.
        QThread::msleep(400);
        watch->arm();
        EXPECT_FALSE(waitUntil([&] { return inputs > 0; }, 400, 10)) << "armed, no input, no signal";
        QElapsedTimer sinceInput;
        ASSERT_TRUE(run(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QString::fromLatin1(x), QStringLiteral("220")}));
        // Started after xdotool has returned, so the time it takes to launch the tool is not
        // counted against the 100 ms.
        sinceInput.start();
        ASSERT_TRUE(waitUntil([&] { return inputs == 1; }, 2000, 10));
        EXPECT_LT(sinceInput.elapsed(), 100) << "within a few frames";
        // Firing disarms the watch, which is why the further move below must not raise the count
        // to 2.
        EXPECT_FALSE(watch->armed());
        ASSERT_TRUE(run(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")}));
        EXPECT_FALSE(waitUntil([&] { return inputs > 1; }, 300, 10)) << "once per arming";
        // The next pass waits for exactly one signal again.
        inputs = 0;
    }
}

TEST_F(X11Presence, dpmsSaysWhenTheDisplaysAreSwitchedOffAndBackOn) {
    auto dpms = X11Dpms::open(connection);
    if (!dpms) {
        GTEST_SKIP() << "the X server lacks DPMS (Xorg's dummy driver and Xvfb offer none)";
    }
    // Asks the server on each call, so the waits below follow the display state by polling.
    const auto off = [&] {
        dpms->poll();
        PresenceState state;
        dpms->contribute(state);
        return state.outputsOff;
    };
    EXPECT_FALSE(off());
    // DPMS has to be enabled before a power level can be forced.
    ASSERT_TRUE(run(QStringLiteral("xset"), {QStringLiteral("+dpms")}));
    ASSERT_TRUE(run(QStringLiteral("xset"), {QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("off")}));
    EXPECT_TRUE(waitUntil(off, 2000, 10));
    ASSERT_TRUE(run(QStringLiteral("xset"), {QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("on")}));
    EXPECT_TRUE(waitUntil([&] { return !off(); }, 2000, 10));
    // Switched off a second time so that the way back can be tested with input alone, without
    // xset.
    ASSERT_TRUE(run(QStringLiteral("xset"), {QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("off")}));
    ASSERT_TRUE(waitUntil(off, 2000, 10));
    // Input switches the displays back on.
    ASSERT_TRUE(
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("330"), QStringLiteral("330")}));
    EXPECT_TRUE(waitUntil([&] { return !off(); }, 2000, 10));
}

// Away or with the displays off, the session's presence notices the return at the first input, not at the
// next poll.
TEST_F(X11Presence, aReturnIsNoticedAtTheFirstInput) {
    // The session description lends the fixture's connection to the presence; the fixture still
    // closes it in TearDown.
    SessionPresence::Session session;
    session.x11 = connection;
    session.x11Root = screen->root;
    session.x11Session = true;
    session.idleMilliseconds = 1000;
    const auto presence = SessionPresence::probe(session);
    int changes = 0;
    presence->setChangedHandler([&changes] { ++changes; });
    QThread::msleep(1300);
    // Becoming idle is found by this poll, after 1300 ms against a threshold of 1000 ms. From here
    // on the test does not poll until the return has been noticed.
    presence->poll();
    ASSERT_TRUE(presence->state().idle);
    // Going idle may have been announced already; starting from 0 makes the next count belong to
    // the return.
    changes = 0;
    QElapsedTimer sinceInput;
    ASSERT_TRUE(
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("350"), QStringLiteral("340")}));
    sinceInput.start();
    // Both parts are needed: the handler has to be called, and the state it announces has to be
    // the new one already.
    ASSERT_TRUE(waitUntil([&] { return changes > 0 && !presence->state().idle; }, 2000, 10)) << "no poll asked";
    EXPECT_LT(sinceInput.elapsed(), 150);

    if (!presence->sourceNames().contains(QStringLiteral("DPMS"))) {
        // A return and not a skip: the idle half has been tested by now, and a skip would mark the
        // whole test as skipped.
        return; // Xorg's dummy driver and Xvfb offer none
    }
    ASSERT_TRUE(run(QStringLiteral("xset"), {QStringLiteral("+dpms")}));
    ASSERT_TRUE(run(QStringLiteral("xset"), {QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("off")}));
    // Displays going off are found by polling; only the return, below, has to arrive by itself.
    presence->poll();
    ASSERT_TRUE(presence->state().outputsOff);
    changes = 0;
    ASSERT_TRUE(
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("360"), QStringLiteral("350")}));
    sinceInput.start();
    ASSERT_TRUE(waitUntil([&] { return changes > 0 && !presence->state().outputsOff; }, 2000, 10)) << "no poll asked";
    EXPECT_LT(sinceInput.elapsed(), 150);
}

TEST_F(X11Presence, probeChoosesTheScreenSaverExtensionAndTheFullScreenCheck) {
    SessionPresence::Session session;
    session.x11 = connection;
    session.x11Root = screen->root;
    // With the X11 fields alone filled in, probe has to find both the idle source and the
    // full-screen check from the connection and its root window.
    session.x11Session = true;
    const auto presence = SessionPresence::probe(session);
    const QStringList names = presence->sourceNames();
    EXPECT_TRUE(names.contains(QStringLiteral("MIT-SCREEN-SAVER"))) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("_NET_ACTIVE_WINDOW full screen")));
}

// ---------------------------------------------------------------------------------------------
// GNOME: gnome-shell --headless with MUTTER_DEBUG_RESET_IDLETIME=1 and a bare gnome-session.

void resetIdleTime() {
    // Stands for user input in a session without input devices: the call sets Mutter's idle time
    // back to zero. It blocks until the reply, so an error shows here and not as a timeout in the
    // test.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        MutterIdleMonitor::service, QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("ResetIdletime")));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

TEST(GnomePresence, idleMonitorWatchesFireAndInputEndsThem) {
    // Starts the idle time near zero, so that the monitor is seen to pass its 1000 ms itself.
    resetIdleTime();
    MutterIdleMonitor monitor(QDBusConnection::sessionBus(), 1000);
    int changes = 0;
    QObject::connect(&monitor, &PresenceSource::changed, [&changes] { ++changes; });
    EXPECT_TRUE(waitUntil([&] { return monitor.isIdle(); }, 4000, 10)) << "the idle watch fires after 1 s";
    resetIdleTime();
    EXPECT_TRUE(waitUntil([&] { return !monitor.isIdle(); }, 3000, 10)) << "the user-active watch fires on input";
    EXPECT_TRUE(waitUntil([&] { return monitor.isIdle(); }, 4000, 10)) << "and the idle watch fires again";
    // Idle, active and idle again make three announcements at least.
    EXPECT_GE(changes, 3);
}

TEST(GnomePresence, anotherProgramsIdleInhibitorIsSeenAndItsEndToo) {
    GnomeSessionInhibitors inhibitors(QDBusConnection::sessionBus());
    // Does not poll: the source has to keep its answer up to date from the session manager's side.
    const auto inhibited = [&] {
        PresenceState state;
        inhibitors.contribute(state);
        return state.inhibited;
    };
    ASSERT_TRUE(waitUntil([] { return true; }, 300, 10));
    EXPECT_FALSE(inhibited());
    QProcess player;
    // gnome-session-inhibit holds the inhibitor for as long as the command it runs lasts, here up
    // to 30 s, unless it is terminated earlier.
    player.start(QStringLiteral("gnome-session-inhibit"),
                 {QStringLiteral("--inhibit"), QStringLiteral("idle"), QStringLiteral("--app-id"),
                  QStringLiteral("player"), QStringLiteral("--reason"), QStringLiteral("video"),
                  QStringLiteral("sleep"), QStringLiteral("30")});
    ASSERT_TRUE(player.waitForStarted());
    EXPECT_TRUE(waitUntil(inhibited, 5000, 10));
    player.terminate();
    player.waitForFinished();
    EXPECT_TRUE(waitUntil([&] { return !inhibited(); }, 5000, 10));

    // A suspend-only inhibitor is not an idle one.
    QProcess suspend;
    suspend.start(QStringLiteral("gnome-session-inhibit"), {QStringLiteral("--inhibit"), QStringLiteral("suspend"),
                                                            QStringLiteral("sleep"), QStringLiteral("30")});
    ASSERT_TRUE(suspend.waitForStarted());
    // Waits the full 1.5 s: the answer is false beforehand, so only time can show that this
    // inhibitor does not turn it true.
    waitUntil([] { return false; }, 1500, 10);
    EXPECT_FALSE(inhibited());
    suspend.terminate();
    suspend.waitForFinished();
}

TEST(GnomePresence, showBannersFalseIsDoNotDisturb) {
    // Begins from a known value, since the setting belongs to the session and not to this test.
    ASSERT_TRUE(
        run(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.notifications"),
                                          QStringLiteral("show-banners"), QStringLiteral("true")}));
    auto banners = GnomeDoNotDisturb::open();
    ASSERT_TRUE(banners);
    const auto on = [&] {
        PresenceState state;
        banners->contribute(state);
        return state.doNotDisturb;
    };
    EXPECT_FALSE(on());
    ASSERT_TRUE(
        run(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.notifications"),
                                          QStringLiteral("show-banners"), QStringLiteral("false")}));
    EXPECT_TRUE(waitUntil(on, 5000, 10));
    // A reset brings back the schema's default, which shows banners, and also leaves no changed
    // setting behind for later tests.
    ASSERT_TRUE(
        run(QStringLiteral("gsettings"), {QStringLiteral("reset"), QStringLiteral("org.gnome.desktop.notifications"),
                                          QStringLiteral("show-banners")}));
    EXPECT_TRUE(waitUntil([&] { return !on(); }, 5000, 10));
}

TEST(GnomePresence, probeChoosesMutterTheLockAndTheInhibitors) {
    SessionPresence::Session session;
    session.systemBus = QDBusConnection(QString());
    const auto presence = SessionPresence::probe(session);
    const QStringList names = presence->sourceNames();
    // The order counts here: the idle monitor has to be the first source, while the others may
    // stand anywhere in the list.
    EXPECT_EQ(names.first(), QStringLiteral("GNOME idle monitor")) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("org.gnome.ScreenSaver")));
    EXPECT_TRUE(names.contains(QStringLiteral("GSettings show-banners")));
    EXPECT_TRUE(names.contains(QStringLiteral("org.gnome.SessionManager")));
    EXPECT_TRUE(names.contains(QStringLiteral("org.gnome.Mutter.DisplayConfig PowerSaveMode")));
    // A headless shell has no lock screen: not locked, and no error.
    waitUntil([] { return false; }, 500, 10);
    EXPECT_FALSE(presence->state().locked);
}

// As a new user meets it: the program on XWayland in the GNOME session, a player's idle inhibitor.
TEST(GnomePresence, anIdleInhibitorHoldsAWaterReminderAndItsEndReleasesIt30sLater) {
    TempHome home;
    // The inhibitor lasts 25 s and the reminder is due after 10 s, so about 15 s remain in which
    // it has to be seen to be held.
    const Instant due = currentInstant() + 10.0;
    storeWaterPlan(due);
    // Started before the program, so the inhibitor is met at startup and is in force well before
    // the due time.
    QProcess player;
    player.start(QStringLiteral("gnome-session-inhibit"),
                 {QStringLiteral("--inhibit"), QStringLiteral("idle"), QStringLiteral("--app-id"),
                  QStringLiteral("player"), QStringLiteral("--reason"), QStringLiteral("video"),
                  QStringLiteral("sleep"), QStringLiteral("25")});
    ASSERT_TRUE(player.waitForStarted());
    RestovaProcess restova;
    ASSERT_TRUE(restova.started());
    ASSERT_TRUE(restova.waitForLine(QStringLiteral("Restova held reminders: idle inhibitor"), 20000))
        << restova.log().toStdString();
    EXPECT_TRUE(restova.hasLine(QStringLiteral("Restova presence sources: GNOME idle monitor")));
    // Watches until 3 s past the due time, that is about 13 s in, while the player still has some
    // 12 s to run.
    while (currentInstant() < due + 3.0) {
        restova.waitForLine(QStringLiteral("Restova showed "), 200);
    }
    EXPECT_FALSE(restova.hasLine(QStringLiteral("Restova showed "))) << "held while the inhibitor lasts";
    // Lets the command end by itself, so that the inhibitor is released as it is when a video is
    // over.
    ASSERT_TRUE(player.waitForFinished(30000));
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    ASSERT_TRUE(restova.waitForLine(QStringLiteral("Restova resumed reminders"), 5000)) << restova.log().toStdString();
    ASSERT_TRUE(restova.waitForLine(QStringLiteral("Restova showed "), 45000)) << restova.log().toStdString();
    // The clock starts only when the player's end has been noticed here, and the program may have
    // seen the release a little sooner, so the lower bound lies under 30 s.
    EXPECT_GE(sinceRelease.elapsed(), 28500);
    EXPECT_LE(sinceRelease.elapsed(), 36000);
}

// ---------------------------------------------------------------------------------------------
// Wayland compositors, each on its own socket (RESTOVA_TEST_WAYLAND_SOCKET).

std::shared_ptr<WaylandConnection> testCompositor() {
    // Each call makes a new connection, so two calls give two separate clients of the same
    // compositor. If connecting fails, the null pointer is passed on and callers check it.
    const QByteArray socket = qgetenv("RESTOVA_TEST_WAYLAND_SOCKET");
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::connectTo(socket);
    return std::shared_ptr<WaylandConnection>(std::move(connection));
}

void expectIdleAfterTimeout(const char *protocol) {
    std::shared_ptr<WaylandConnection> connection = testCompositor();
    ASSERT_TRUE(connection) << "no compositor at RESTOVA_TEST_WAYLAND_SOCKET";
    // Started before the source is opened, so the compositor's whole timeout lies inside the
    // measured time.
    QElapsedTimer timer;
    timer.start();
    auto idle = WaylandIdle::open(1000, connection);
    ASSERT_TRUE(idle);
    // Makes sure that the expected protocol was chosen, since another one on offer could report
    // idleness just as well.
    EXPECT_EQ(idle->name(), QString::fromLatin1(protocol));
    EXPECT_TRUE(waitUntil([&] { return idle->isIdle(); }, 5000, 10)) << "no idle event";
    // A little less than the 1000 ms asked for, to allow for timer slack, yet enough to catch an
    // idle event sent at once.
    EXPECT_GE(timer.elapsed(), 900);
    PresenceState state;
    idle->contribute(state);
    EXPECT_TRUE(state.idle);
}

// sway 1.7 (wlroots 0.15) offers only KDE's idle protocol; sway 1.10 (wlroots 0.18) only the standard one,
// which Restova prefers wherever it is offered.
TEST(SwayPresence, idleReportsIdleAfterTheTimeout) {
    std::shared_ptr<WaylandConnection> connection = testCompositor();
    ASSERT_TRUE(connection) << "no compositor at RESTOVA_TEST_WAYLAND_SOCKET";
    // Only looks at what is offered; expectIdleAfterTimeout then opens a connection of its own. If
    // both protocols are there, the standard one is expected.
    const bool standard = connection->hasGlobal("ext_idle_notifier_v1");
    ASSERT_TRUE(standard || connection->hasGlobal("org_kde_kwin_idle")) << "sway offers no idle protocol";
    expectIdleAfterTimeout(standard ? "ext_idle_notifier_v1" : "org_kde_kwin_idle");
}

bool saysOutputsOff(const PresenceSource &source) {
    PresenceState state;
    source.contribute(state);
    return state.outputsOff;
}

// sway's answers to get_outputs, as each version gives them: off only when every active output is.
TEST(SwayPresence, everyActiveOutputOffIsOff) {
    // There are three outcomes: true, false, and no value for text that is not a list of outputs.
    // An empty set of active outputs counts as false, so a machine with its outputs disabled is
    // not taken for one whose displays were switched off.
    struct Case {
        const char *name;
        const char *answer;
        std::optional<bool> off;
    } cases[] = {
        {"poweredOff", R"([{"name":"HEADLESS-1","active":true,"power":false,"dpms":false}])", true},
        {"poweredOn", R"([{"name":"HEADLESS-1","active":true,"power":true,"dpms":true}])", false},
        {"oneOfTwoStillLit",
         R"([{"active":true,"power":false},{"active":true,"power":true}])", false},
        {"olderSwayTellsDpms", R"([{"active":true,"dpms":false}])", true},
        {"disabledOutputsDoNotCount", R"([{"active":false,"power":true},{"active":true,"power":false}])", true},
        {"noActiveOutput", R"([{"active":false,"power":false}])", false},
        {"neitherField", R"([{"active":true}])", false},
        {"notAList", R"({"success":true})", std::nullopt},
        {"garbage", "i3-ipc", std::nullopt},
    };
    for (const Case &c : cases) {
        // For example, in disabledOutputsDoNotCount the lit output is inactive and is passed over;
        // the one active output is off, so the answer is true.
        EXPECT_EQ(SwayOutputPower::everyOutputOff(QByteArray(c.answer)), c.off) << c.name;
    }
    // With no socket to connect to, open yields no source at all.
    EXPECT_FALSE(SwayOutputPower::open(QStringLiteral("/nonexistent/sway-ipc.sock")));
}

// `output * power off` (what a swayidle timeout runs) is read from sway's IPC at the next poll, and the way back.
TEST(SwayPresence, ipcSaysWhenEveryOutputIsSwitchedOff) {
    // Sockets are listed only with the QDir::System filter; the default filters would leave them
    // out.
    const QStringList sockets = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                                    .entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    // Exactly one is required, since with several it would be unclear which sway the test is
    // talking to.
    ASSERT_EQ(sockets.size(), 1) << "no sway IPC socket in XDG_RUNTIME_DIR";
    const QString socket = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(sockets.first());
    auto source = SwayOutputPower::open(socket);
    ASSERT_TRUE(source);
    int changes = 0;
    QObject::connect(source.get(), &PresenceSource::changed, [&] { ++changes; });
    // Takes the starting state with the outputs lit. It must not announce anything, as the count
    // is expected to be 1 after the switch to off.
    source->poll();
    EXPECT_FALSE(saysOutputsOff(*source));
    // sway 1.9 renamed dpms to power.
    const auto swaymsg = [&](const QString &state) {
        // The second form runs only if the first fails, so the same call works with sway versions
        // on either side of the renaming.
        return run(QStringLiteral("swaymsg"), {"-s", socket, "output", "*", "power", state}) ||
               run(QStringLiteral("swaymsg"), {"-s", socket, "output", "*", "dpms", state});
    };
    ASSERT_TRUE(swaymsg(QStringLiteral("off")));
    source->poll();
    // Tells two cases apart: sway's outputs may really have stayed on, which skips the test, or
    // sway reports them off and the source missed it, which fails it.
    if (!saysOutputsOff(*source)) {
        QProcess outputs;
        // The -r option asks for raw JSON, which everyOutputOff can parse.
        outputs.start(QStringLiteral("swaymsg"), {"-s", socket, "-r", "-t", "get_outputs"});
        ASSERT_TRUE(outputs.waitForFinished(10000));
        const std::optional<bool> off = SwayOutputPower::everyOutputOff(outputs.readAllStandardOutput());
        ASSERT_TRUE(off.has_value());
        if (!*off) {
            GTEST_SKIP() << "sway's outputs do not switch off (sway 1.7's headless outputs stay on)";
        }
        FAIL() << "sway says its outputs are off, and the source did not tell";
    }
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(swaymsg(QStringLiteral("on")));
    source->poll();
    EXPECT_FALSE(saysOutputsOff(*source));
    EXPECT_EQ(changes, 2);
}

TEST(KWinPresence, extIdleNotifierReportsIdleAfterTheTimeout) {
    // Here the protocol is fixed, so a KWin that led to any other idle source would fail on the
    // name.
    expectIdleAfterTimeout("ext_idle_notifier_v1");
}

// Another client (as a power manager would) switches every output off and on again through the same protocol.
TEST(KWinPresence, dpmsSaysWhenEveryOutputIsSwitchedOff) {
    std::shared_ptr<WaylandConnection> connection = testCompositor();
    ASSERT_TRUE(connection) << "no compositor at RESTOVA_TEST_WAYLAND_SOCKET";
    auto dpms = WaylandDpms::open(connection);
    ASSERT_TRUE(dpms) << "KWin offers no org_kde_kwin_dpms";
    const auto off = [&] { return saysOutputsOff(*dpms); };
    // The second connection plays the power manager; the source under test learns of the change
    // only from the compositor.
    std::shared_ptr<WaylandConnection> other = testCompositor();
    // The first roundtrip brings in the compositor's globals and the second the events of the
    // objects bound to them, so that the outputs are known before they are walked through.
    ASSERT_TRUE(other && other->roundtrip() && other->roundtrip());
    auto *manager = other->bind<org_kde_kwin_dpms_manager>(&org_kde_kwin_dpms_manager_interface, 1);
    ASSERT_TRUE(manager);
    // The protocol works per output, so one switch object is made for each, and all of them have
    // to be set for the answer to be off.
    std::vector<org_kde_kwin_dpms *> switches;
    for (const WaylandOutput *output : other->outputs()) {
        switches.push_back(org_kde_kwin_dpms_manager_get(manager, output->output));
    }
    ASSERT_FALSE(switches.empty());
    // Leaves time for the compositor to tell the source its starting state, which is then expected
    // to be on.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(off());
    const auto setAll = [&](uint32_t mode) {
        for (org_kde_kwin_dpms *output : switches) {
            org_kde_kwin_dpms_set(output, mode);
        }
        // Requests are only buffered until they are flushed; without this the compositor would not
        // see the new mode while the test waits.
        other->flush();
    };
    setAll(ORG_KDE_KWIN_DPMS_MODE_OFF);
    if (!waitUntil(off, 3000, 10)) {
        GTEST_SKIP() << "KWin's virtual outputs do not switch off";
    }
    setAll(ORG_KDE_KWIN_DPMS_MODE_ON);
    EXPECT_TRUE(waitUntil([&] { return !off(); }, 3000, 10));
    for (org_kde_kwin_dpms *output : switches) {
        // Releasing destroys the object on both sides, and the flush after the loop is what sends
        // the requests.
        org_kde_kwin_dpms_release(output);
    }
    other->flush();
}

// ---------------------------------------------------------------------------------------------
// A session bus with nothing on it, no X display, no Wayland compositor.

TEST(BarePresence, neverAwayNothingHeldNoError) {
    // No X11 connection is given, so nothing on the X side can be picked up by probe.
    SessionPresence::Session session;
    session.systemBus = QDBusConnection(QString());
    const auto presence = SessionPresence::probe(session);
    EXPECT_TRUE(presence->sourceNames().isEmpty()) << presence->sourceNames().join(QLatin1Char(',')).toStdString();
    // Polling with an empty list of sources has to be harmless too.
    presence->poll();
    waitUntil([] { return false; }, 300, 10);
    // Compares with a default PresenceState as a whole, so no single field may have been set.
    EXPECT_EQ(presence->state(), PresenceState{});
}

// XFCE: xfconfd of the test's own (with a configuration folder of its own) and xfconf-query, as the
// notification plugin's Do Not Disturb switch sets it.
TEST(BarePresence, xfconfDoNotDisturbIsFollowed) {
    TempHome home;
    QProcess xfconfd;
    xfconfd.start(QStringLiteral("/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"), {});
    ASSERT_TRUE(xfconfd.waitForStarted());
    // The daemon must own its bus name before probe runs, because the source is expected in the
    // list that probe builds.
    ASSERT_TRUE(waitUntil(
        [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(XfceDoNotDisturb::service); }, 5000,
        10));
    // The channel and property are the same in each call; only the action is added at the end.
    const auto query = [](const QStringList &arguments) {
        return run(QStringLiteral("xfconf-query"),
                   QStringList{QStringLiteral("-c"), QStringLiteral("xfce4-notifyd"), QStringLiteral("-p"),
                               QStringLiteral("/do-not-disturb")} +
                       arguments);
    };
    // The property does not exist yet, so -n creates it, and its type has to be given. Later calls
    // change it with -s alone.
    ASSERT_TRUE(query({QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("bool"), QStringLiteral("-s"),
                       QStringLiteral("false")}));

    SessionPresence::Session session;
    session.systemBus = QDBusConnection(QString());
    const auto presence = SessionPresence::probe(session);
    EXPECT_TRUE(presence->sourceNames().contains(QStringLiteral("xfconf xfce4-notifyd /do-not-disturb")));
    // Lets the first value arrive; only then does the change to true below show that the setting
    // is followed.
    waitUntil([] { return false; }, 300, 10);
    EXPECT_FALSE(presence->state().doNotDisturb);
    ASSERT_TRUE(query({QStringLiteral("-s"), QStringLiteral("true")}));
    EXPECT_TRUE(waitUntil([&] { return presence->state().doNotDisturb; }, 3000, 10));
    // Removes the property instead of setting it to false, so the source also has to treat a
    // missing value as off.
    ASSERT_TRUE(query({QStringLiteral("-r")}));
    EXPECT_TRUE(waitUntil([&] { return !presence->state().doNotDisturb; }, 3000, 10)) << "removing the key ends it";
    xfconfd.terminate();
    xfconfd.waitForFinished();
}

// A screen saver service's ActiveChanged, from the object its name names.
void announceActive(const QDBusConnection &bus, const QString &service, bool active) {
    // The path is derived from the name: org.freedesktop.ScreenSaver gives
    // /org/freedesktop/ScreenSaver. A copy is made first because replace changes the string in
    // place.
    const QString path = QLatin1Char('/') + QString(service).replace(QLatin1Char('.'), QLatin1Char('/'));
    // The service name serves as the interface as well, since the two are the same for both screen
    // savers used here.
    QDBusMessage signal = QDBusMessage::createSignal(path, service, QStringLiteral("ActiveChanged"));
    signal << active;
    bus.send(signal);
}

// GNOME's gsd-screensaver-proxy answers GetActive with NotSupported; a lock screen may still say ActiveChanged.
class NotSupportedScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit NotSupportedScreenSaver(QDBusConnection connection) : bus(std::move(connection)) {}
    void announce(bool active) { announceActive(bus, ScreenSaverLock::freedesktopService, active); }

public Q_SLOTS:
    bool GetActive(const QDBusMessage &message) {
        // Tells Qt not to send the slot's return value as the reply. The error sent by hand is
        // then the only answer, and the false below goes nowhere.
        message.setDelayedReply(true);
        bus.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                     QStringLiteral("This method is not part of the idle inhibition specification")));
        return false;
    }

private:
    // The connection that owns the service name; the error replies and the signals have to go out
    // on it to come from that service.
    QDBusConnection bus;
};

TEST(BarePresence, aScreenSaverThatAnswersWithAnErrorLeavesTheLockUnknownUntilItSignals) {
    // A named connection of its own makes the service a separate peer on the bus, apart from the
    // session connection that the presence uses.
    QDBusConnection serviceBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("screensaver"));
    NotSupportedScreenSaver service(serviceBus);
    // The object is registered before the name is taken, so whoever sees the name finds GetActive
    // already there.
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &service,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceBus.registerService(ScreenSaverLock::freedesktopService));

    SessionPresence::Session session;
    session.systemBus = QDBusConnection(QString());
    const auto presence = SessionPresence::probe(session);
    // Compares the entire list: the screen saver has to be kept although it answers with an error,
    // and nothing else may be found on this bus.
    EXPECT_EQ(presence->sourceNames(), QStringList{ScreenSaverLock::freedesktopService});
    int changes = 0;
    presence->setChangedHandler([&changes] { ++changes; });
    // Gives the error reply time to arrive; it must neither lock nor count as a change.
    waitUntil([] { return false; }, 500, 10);
    EXPECT_FALSE(presence->state().locked);
    EXPECT_EQ(changes, 0);
    service.announce(true);
    EXPECT_TRUE(waitUntil([&] { return presence->state().locked; }, 3000, 10))
        << "the signal still counts after the error";
    service.announce(false);
    EXPECT_TRUE(waitUntil([&] { return !presence->state().locked; }, 3000, 10));
    // One change for locking and one for unlocking, so the error has added none.
    EXPECT_EQ(changes, 2);
    // The connection itself closes when the last copies of it, serviceBus and the one inside
    // service, go at the end of the test; its names then leave the bus for the tests that follow.
    QDBusConnection::disconnectFromBus(QStringLiteral("screensaver"));
}

// GNOME Shell takes org.gnome.ScreenSaver once its lock screen is ready, which may be after Restova started.
class LateGnomeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.ScreenSaver")
public:
    explicit LateGnomeScreenSaver(QDBusConnection connection) : bus(std::move(connection)) {}
    void announce(bool active) { announceActive(bus, ScreenSaverLock::gnomeService, active); }

public Q_SLOTS:
    // Answers plainly, unlike the service above, and always with unlocked, so a lock seen by the
    // test can come only from the signal.
    bool GetActive() { return false; }

private:
    QDBusConnection bus;
};

TEST(BarePresence, theGnomeLockIsFollowedWhenTheShellTakesItsNameAfterTheProbe) {
    QDBusConnection shellBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("shell"));
    // Only the shell's name is on the bus at the time of the probe. That alone has to be enough
    // for the lock to be listed as a source, before anyone owns the screen saver's name.
    ASSERT_TRUE(shellBus.registerService(QStringLiteral("org.gnome.Shell")));

    SessionPresence::Session session;
    session.systemBus = QDBusConnection(QString());
    const auto presence = SessionPresence::probe(session);
    EXPECT_TRUE(presence->sourceNames().contains(ScreenSaverLock::gnomeService))
        << presence->sourceNames().join(QLatin1Char(',')).toStdString();
    // With no owner for the lock's name yet, the state has to stay unlocked and not wait for an
    // answer.
    waitUntil([] { return false; }, 300, 10);
    EXPECT_FALSE(presence->state().locked);

    // Made only after the probe, on the same connection that holds the shell's name, as the two
    // names belong to one process.
    LateGnomeScreenSaver service(shellBus);
    ASSERT_TRUE(
        shellBus.registerObject(QStringLiteral("/org/gnome/ScreenSaver"), &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(shellBus.registerService(ScreenSaverLock::gnomeService));
    // Lets the arrival of the name be dealt with first, so that an answer of unlocked from
    // GetActive cannot come after the signal and undo it.
    waitUntil([] { return false; }, 300, 10);
    service.announce(true);
    EXPECT_TRUE(waitUntil([&] { return presence->state().locked; }, 3000, 10)) << "a lock after the name came";
    service.announce(false);
    EXPECT_TRUE(waitUntil([&] { return !presence->state().locked; }, 3000, 10));
    QDBusConnection::disconnectFromBus(QStringLiteral("shell"));
}

} // namespace

#include "PresenceSourceTest.moc"
