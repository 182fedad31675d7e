/*
 * Each poll asks the root window which window is active, then asks that window for its state and
 * process number, and keeps the result as one flag. The atoms are interned once in the
 * constructor, so a poll with an active window costs two round trips. poll() emits changed() only
 * when the fresh answer differs from the flag; contribute() just hands the flag on, so its answer
 * is as old as the last poll.
 */
#include "desktop/x11/X11FullScreen.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// With onlyIfExists false the server creates a missing name, so XCB_ATOM_NONE then means that the
// request itself failed. The reply is ours to free, and freeing null does nothing.
xcb_atom_t atom(xcb_connection_t *c, const char *name, bool onlyIfExists) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// The 32-bit items of a window property (at most 64).
QList<quint32> cardinals(xcb_connection_t *c, xcb_get_property_cookie_t cookie) {
    QList<quint32> values;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    // A failed request gives no reply and an absent property has format 0; both end as an empty
    // list.
    if (reply && reply->format == 32) {
        const auto *items = static_cast<const quint32 *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i) {
            values << items[i];
        }
    }
    std::free(reply);
    return values;
}

QList<quint32> cardinals(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    return cardinals(c, xcb_get_property(c, 0, window, property, type, 0, 64));
}

} // namespace

std::unique_ptr<X11FullScreen> X11FullScreen::open(xcb_connection_t *connection, quint32 root, QObject *parent) {
    if (!connection) {
        return nullptr;
    }
    return std::unique_ptr<X11FullScreen>(new X11FullScreen(connection, root, parent));
}

X11FullScreen::X11FullScreen(xcb_connection_t *c, quint32 window, QObject *parent)
    : PresenceSource(parent), connection(c), root(window) {
    activeAtom = atom(c, "_NET_ACTIVE_WINDOW", false);
    stateAtom = atom(c, "_NET_WM_STATE", false);
    fullScreenAtom = atom(c, "_NET_WM_STATE_FULLSCREEN", false);
    pidAtom = atom(c, "_NET_WM_PID", false);
}

bool X11FullScreen::activeWindowFullScreen() const {
    const QList<quint32> active = cardinals(connection, root, activeAtom, XCB_ATOM_WINDOW);
    if (active.isEmpty() || active.first() == XCB_WINDOW_NONE) {
        return false;
    }
    const xcb_window_t window = active.first();
    // Both asked at once: one round trip, not two, in each second of a hold.
    const xcb_get_property_cookie_t state = xcb_get_property(connection, 0, window, stateAtom, XCB_ATOM_ATOM, 0, 64);
    const xcb_get_property_cookie_t pid = xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    const QList<quint32> states = cardinals(connection, state);
    // A window that states no process number counts as another program's.
    const QList<quint32> pids = cardinals(connection, pid);
    // Our own windows (a panel, the plan editor) never hold reminders back.
    return states.contains(fullScreenAtom) && (pids.isEmpty() || pids.first() != quint32(getpid()));
}

void X11FullScreen::poll() {
    const bool value = activeWindowFullScreen();
    if (value != fullScreen) {
        fullScreen = value;
        Q_EMIT changed();
    }
}
