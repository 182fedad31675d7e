/*
 * Turns the X server's count of milliseconds since the last input into one idle flag. open() hands
 * out an object only where the connection and the extension exist; from then on each poll() stores
 * the count, holds it against the limit and emits changed() only when the flag flips.
 */
#include "desktop/x11/XScreenSaverIdle.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

std::unique_ptr<XScreenSaverIdle> XScreenSaverIdle::open(xcb_connection_t *connection, quint32 root,
                                                         int idleMilliseconds, QObject *parent) {
    if (!connection) {
        return nullptr;
    }
    // The answer belongs to the connection's own cache, so it must not be freed.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
    if (!extension || !extension->present) {
        return nullptr;
    }
    return std::unique_ptr<XScreenSaverIdle>(new XScreenSaverIdle(connection, root, idleMilliseconds, parent));
}

XScreenSaverIdle::XScreenSaverIdle(xcb_connection_t *c, quint32 window, int milliseconds, QObject *parent)
    : PresenceSource(parent), connection(c), root(window), idleMilliseconds(milliseconds) {}

void XScreenSaverIdle::poll() {
    xcb_screensaver_query_info_reply_t *reply =
        xcb_screensaver_query_info_reply(connection, xcb_screensaver_query_info(connection, root), nullptr);
    // A failed query keeps the previous count and flag, so listeners hear of no change.
    if (!reply) {
        return;
    }
    lastIdle = reply->ms_since_user_input;
    std::free(reply);
    // Reaching the limit is enough: with 60000, a count of 59999 is not idle and 60000 is.
    const bool value = lastIdle >= quint32(idleMilliseconds);
    if (value != idle) {
        idle = value;
        Q_EMIT changed();
    }
}
