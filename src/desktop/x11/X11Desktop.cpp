/*
 * Talks to the X server over Qt's own xcb connection, so requests made here keep their order with
 * Qt's. Queries block for a round trip and free the reply themselves; property and shape changes
 * are only queued, then flushed, or followed by a query that waits until the server has handled
 * them. Without an xcb connection the functions return early with a default, and callers need no
 * platform check of their own. Apart from the restating switch, the state kept between calls is a
 * few answers cached in function statics.
 */
#include "desktop/x11/X11Desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

xcb_connection_t *connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Blocks for one round trip a call and creates the atom when the server does not know it yet, so
// XCB_ATOM_NONE means that the request itself failed.
xcb_atom_t internAtom(xcb_connection_t *c, const QByteArray &name) {
    auto cookie = xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData());
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The screen number of DISPLAY (":0.1" → 1); Qt's xcb connection uses it as the default screen.
int defaultScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    // The search starts at the colon so that dots in a host name are not taken for the screen
    // separator. For ":0.1" the colon is at 0 and the dot at 2, which leaves "1"; ":0" has no dot
    // and gives 0.
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0) {
        return 0;
    }
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok ? number : 0;
}

} // namespace

bool runsOnX11() {
    return connection() != nullptr;
}

bool runsOnXWayland() {
    xcb_connection_t *c = connection();
    if (!c) {
        return false;
    }
    // Asked once, since the server behind the connection stays the same. The check for a
    // connection comes first, so a call made without one does not fix the answer for later calls.
    static const bool xwayland = [c] {
        const QByteArray name("XWAYLAND");
        auto cookie = xcb_query_extension(c, uint16_t(name.size()), name.constData());
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(c, cookie, nullptr);
        const bool present = reply && reply->present;
        std::free(reply);
        if (present) {
            return true;
        }
        const QList<QScreen *> screens = QGuiApplication::screens();
        return std::any_of(screens.begin(), screens.end(), [](const QScreen *screen) {
            return screen->name().startsWith(QLatin1String("XWAYLAND"));
        });
    }();
    return xwayland;
}

namespace {
// Until told otherwise, as every compositor needed before the fault was mended.
bool restatingShapes = true;
} // namespace

bool restatesShapesOnXWayland() {
    // With the switch off, the server is not asked at all.
    return restatingShapes && runsOnXWayland();
}

void setRestatesShapesOnXWayland(bool restate) {
    restatingShapes = restate;
}

bool compositingManagerRunning() {
    xcb_connection_t *c = connection();
    if (!c) {
        return true; // Wayland and offscreen compose translucent windows themselves
    }
    // The selection is named for the screen: with DISPLAY ":0.1" it is _NET_WM_CM_S1. Its owner is
    // looked up on each call, because a compositing manager can start or quit while the program
    // runs.
    const xcb_atom_t selection = internAtom(c, "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber()));
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    auto cookie = xcb_get_selection_owner(c, selection);
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

bool windowManagerHonoursUserTime() {
    xcb_connection_t *c = connection();
    if (!c) {
        return true;
    }
    const xcb_atom_t supported = internAtom(c, "_NET_SUPPORTED");
    const xcb_atom_t userTime = internAtom(c, "_NET_WM_USER_TIME");
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // May step past the last screen: screen number 1 on a server with one screen leaves rem at 0,
    // which is caught below before data is read.
    for (int skip = defaultScreenNumber(); skip > 0 && screens.rem > 0; --skip) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0 || supported == XCB_ATOM_NONE) {
        return true;
    }
    // The length is counted in 32-bit units, so up to 4096 atoms are read.
    auto cookie = xcb_get_property(c, 0, screens.data->root, supported, XCB_ATOM_ATOM, 0, 4096);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply || reply->type == XCB_ATOM_NONE) {
        // No window manager says what it supports: none that gives new windows the keyboard either.
        std::free(reply);
        return true;
    }
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    // The value length is in bytes: 240 bytes make 60 atoms. The atoms lie inside the reply, so
    // the search has to finish before the reply is freed.
    const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
    const bool listed = std::find(atoms, atoms + count, userTime) != atoms + count;
    std::free(reply);
    return listed;
}

void markAsReminderPanel(QWidget *window) {
    xcb_connection_t *c = connection();
    if (!c || !window) {
        return;
    }
    const auto id = xcb_window_t(window->winId());
    std::vector<xcb_atom_t> states;
    for (const char *name :
         {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        states.push_back(internAtom(c, name));
    }
    // Qt merges its own states into this property when it maps the window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, internAtom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    // EWMH's value for a window shown on every desktop.
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, internAtom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(c);
}

void setInputRegion(QWidget *window, const QRegion &region) {
    xcb_connection_t *c = connection();
    if (!c || !window) {
        return;
    }
    const qreal ratio = window->windowHandle() ? window->windowHandle()->devicePixelRatio() : 1.0;
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect &rect : region) {
        // Both edges are scaled and rounded, not the size, so neighbouring rectangles still meet.
        // At a ratio of 1.5, logical pixels 0 to 4 become 0 to 7, and a rectangle starting at 5
        // starts at 8.
        const QRect device(QPoint(qRound(rect.x() * ratio), qRound(rect.y() * ratio)),
                           QPoint(qRound((rect.right() + 1) * ratio) - 1, qRound((rect.bottom() + 1) * ratio) - 1));
        rectangles.push_back(xcb_rectangle_t{int16_t(device.x()), int16_t(device.y()), uint16_t(device.width()),
                                             uint16_t(device.height())});
    }
    // Replaces the earlier input shape instead of adding to it; an empty region leaves the window
    // no place that takes clicks.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(window->winId()), 0, 0, uint32_t(rectangles.size()), rectangles.data());
    xcb_flush(c);
}

void restateShapes(QWidget *window, quint32 serial) {
    xcb_connection_t *c = connection();
    if (!c || !window) {
        return;
    }
    // Asked once: this runs before every frame of a panel.
    static const xcb_atom_t opaqueRegion = internAtom(c, "_NET_WM_OPAQUE_REGION");
    if (opaqueRegion == XCB_ATOM_NONE) {
        return;
    }
    // A pixel just right of the window, a different one each time: a compositor that reads the property
    // late, after several changes, still finds it changed since it last looked.
    const qreal ratio = window->windowHandle() ? window->windowHandle()->devicePixelRatio() : 1.0;
    // The serial moves the pixel through 1024 positions: a window 400 wide at a ratio of 1.5 with
    // serial 1025 gets x = 600 + 1 = 601. Consecutive serials therefore never give the same value.
    const uint32_t outside[4] = {uint32_t(qRound(window->width() * ratio)) + serial % 1024, 0, 1, 1};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), opaqueRegion, XCB_ATOM_CARDINAL, 32, 4,
                        outside);
    // The reply comes once the server has handled the change and sent the compositor its notice.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

quint32 inputFocusWindow() {
    xcb_connection_t *c = connection();
    if (!c) {
        return 0;
    }
    // The focus may be None (0) or PointerRoot (1) instead of a real window; a failed reply also
    // reads as 0, which ReminderPanel takes as nothing to give back.
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const quint32 window = reply ? reply->focus : 0;
    std::free(reply);
    return window;
}

void setInputFocusWindow(quint32 window) {
    xcb_connection_t *c = connection();
    if (!c) {
        return;
    }
    // The checked form waits for the server's verdict, so a window that can no longer take the
    // focus is noticed here and the fallback can follow at once.
    const auto cookie = xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
        std::free(error); // the window went away meanwhile
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    }
    xcb_flush(c);
}

std::optional<QRect> topLevelWindowUnderPointer() {
    xcb_connection_t *c = connection();
    if (!c) {
        return std::nullopt;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Stops at the last screen, unlike the loop in windowManagerHonoursUserTime, because data is
    // read right after it without a check.
    for (int i = defaultScreenNumber(); i > 0 && screens.rem > 1; --i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
    xcb_query_pointer_reply_t *pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const xcb_window_t child = pointer ? pointer->child : xcb_window_t(XCB_WINDOW_NONE);
    std::free(pointer);
    if (child == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    // The window may close between the two requests; then there is no geometry, and the result is
    // the same as over the bare root.
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, child), nullptr);
    if (!geometry) {
        return std::nullopt;
    }
    // A direct child of the root: its position is already in root coordinates.
    const QRect rect(geometry->x, geometry->y, geometry->width, geometry->height);
    std::free(geometry);
    return rect;
}

void flushDisplayRequests() {
    if (xcb_connection_t *c = connection()) {
        xcb_flush(c);
    }
}
