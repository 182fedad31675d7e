/*
 * Reports through PresenceSource whether DPMS has the displays powered down, asking the server at
 * each poll and signalling only when the answer differs from the last.
 */
#include "desktop/x11/X11Dpms.h"

#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include <cstdlib>

std::unique_ptr<X11Dpms> X11Dpms::open(xcb_connection_t *connection, QObject *parent) {
    if (!connection) {
        return nullptr;
    }
    // This data belongs to xcb's cache and must not be freed.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_dpms_id);
    if (!extension || !extension->present) {
        return nullptr;
    }
    return std::unique_ptr<X11Dpms>(new X11Dpms(connection, parent));
}

X11Dpms::X11Dpms(xcb_connection_t *c, QObject *parent) : PresenceSource(parent), connection(c) {}

void X11Dpms::poll() {
    xcb_dpms_info_reply_t *reply = xcb_dpms_info_reply(connection, xcb_dpms_info(connection), nullptr);
    // Without a reply the last known state stands.
    if (!reply) {
        return;
    }
    // The power level means something only while DPMS is enabled.
    const bool value = reply->state && reply->power_level != XCB_DPMS_DPMS_MODE_ON;
    std::free(reply);
    if (value != off) {
        off = value;
        Q_EMIT changed();
    }
}
