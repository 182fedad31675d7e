// The real program on the desktop harness: a water reminder due while a full-screen window has focus
// is held, and appears 30 s after the window leaves full screen.
#include "support/RestovaProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Runs the real program beside a separate X client's full-screen window, then checks the program's
// log lines and the colours on the screen. The window's background is filmColour, and the same
// value is counted in screenshots, so the share of that colour tells whether anything is drawn
// over the window. The plan and the window must both be in place before the program starts. After
// that the test waits out the due time, leaves full screen and times the reminder.
constexpr quint32 filmColour = 0x203878;

QString screenshotPath(const QString &name) {
    const QString folder = QStringLiteral(RESTOVA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

QImage screenshot(const QString &name) {
    const QString path = screenshotPath(name);
    // The import tool writes the PNG and the image is read back from that file; if none can be
    // read, the null image gives filmShare no pixels to count.
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// The share of the first monitor (1920x1080 at 0,0) painted in the full-screen window's colour.
double filmShare(const QImage &image) {
    qint64 film = 0;
    qint64 all = 0;
    // Every fourth pixel in both directions is enough: a full monitor gives 480 x 270 = 129600
    // samples. A smaller image is read only up to its own edges.
    for (int y = 0; y < std::min(1080, image.height()); y += 4) {
        for (int x = 0; x < std::min(1920, image.width()); x += 4) {
            ++all;
            // Format_RGB32 keeps 0xFF in the top byte, so the mask is needed: 0xFF203878 becomes
            // 0x203878.
            film += (image.pixel(x, y) & 0xFFFFFF) == filmColour ? 1 : 0;
        }
    }
    return all ? double(film) / double(all) : 0.0;
}

class Film {
public:
    Film() {
        connection = xcb_connect(nullptr, nullptr);
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        const uint32_t values[] = {filmColour};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 200, 200, 640, 360, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        // The state is set before the window is mapped, because a window manager reads the initial
        // _NET_WM_STATE at that moment; afterwards it has to be asked by message, as
        // leaveFullScreen does.
        const xcb_atom_t full = atom("_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &full);
        const quint32 pid = quint32(getpid()) + 1; // a player of its own
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        // Gives the window manager time to take the new window over before xdotool asks for it to
        // be activated.
        QThread::msleep(300);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    }
    ~Film() { xcb_disconnect(connection); }

    // Asks the window manager to take the window out of full screen, as a player's Esc key does.
    void leaveFullScreen() {
        // Zeroed first, so data32[2], a possible second property to change, stays empty; data32[3]
        // = 1 says that the request comes from an ordinary application.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_WM_STATE");
        event.data.data32[0] = 0; // remove
        event.data.data32[1] = atom("_NET_WM_STATE_FULLSCREEN");
        event.data.data32[3] = 1;
        // The message goes to the root window with the substructure masks, which is where a window
        // manager listens for such requests.
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(connection);
    }

private:
    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        // The reply is allocated by xcb and has to be freed here, so the atom is copied out first.
        const xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    }

    xcb_connection_t *connection = nullptr;
    xcb_screen_t *screen = nullptr;
    xcb_window_t window = 0;
};

TEST(HoldOnDesktop, aFullScreenWindowHoldsAWaterReminderUntil30sAfterItLeavesFullScreen) {
    TempHome home;
    // Twelve seconds leave time for the window and the program to start, and for the hold to be
    // logged, before the reminder is due.
    const Instant due = currentInstant() + 12.0;
    storeWaterPlan(due);
    Film film;
    RestovaProcess restova;
    ASSERT_TRUE(restova.started());
    ASSERT_TRUE(restova.waitForLine(QStringLiteral("Restova held reminders: full-screen window"), 30000)) << restova.log().toStdString();
    // Well past the due time, nothing shows: the full-screen window alone on its monitor.
    while (instantFromDateTime(QDateTime::currentDateTimeUtc()) < due + 5.0) {
        restova.waitForLine(QStringLiteral("Restova showed "), 200);
    }
    EXPECT_FALSE(restova.hasLine(QStringLiteral("Restova showed "))) << restova.log().toStdString();
    // Of 129600 samples, at most 1295 may differ, so a companion of any real size on this monitor
    // would fail this.
    EXPECT_GT(filmShare(screenshot(QStringLiteral("held-full-screen"))), 0.99);

    film.leaveFullScreen();
    QElapsedTimer sinceLeaving;
    sinceLeaving.start();
    ASSERT_TRUE(restova.waitForLine(QStringLiteral("Restova resumed reminders"), 5000)) << restova.log().toStdString();
    ASSERT_TRUE(restova.waitForLine(QStringLiteral("Restova showed "), 45000)) << restova.log().toStdString();
    const qint64 waited = sinceLeaving.elapsed();
    // The bounds surround the 30 s delay: one second early for timing slack, six seconds late for
    // noticing the change and starting the companion.
    EXPECT_GE(waited, 29000);
    EXPECT_LE(waited, 36000);
    QThread::msleep(1500); // the intro's first frames
    const QImage companion = screenshot(QStringLiteral("shown-after-full-screen"));
    const double share = filmShare(companion);
    EXPECT_LT(share, 0.99) << "the companion is drawn over the window";
}

} // namespace
