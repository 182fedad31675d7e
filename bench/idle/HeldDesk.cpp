// For the idle bench's --held runs: stores a water reminder due in a few seconds and keeps a focused
// full-screen window open, so Restova spends the measured minute holding it and polling each second.
#include "desktop/qt/QSettingsStore.h"
#include "schedule/ScheduleStorage.h"

#include <QCoreApplication>
#include <QDateTime>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const double dueIn = argc > 1 ? double(std::atof(argv[1])) : 3.0;
    QSettingsStore store(QSettingsStore::standardPath());
    const Instant due = instantFromDateTime(QDateTime::currentDateTimeUtc()) + dueIn;
    store.setObject(ScheduleKeys::plans,
                    encodeSavedPlans({SavedReminderPlan{ActionID::water(), ReminderPlan{true, 30, due}, false}}));
    store.sync();

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "restova-held-desk: no X display\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 640, 360, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const xcb_atom_t fullScreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &fullScreen);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, window);
    xcb_flush(c);
    usleep(300000);
    // Asks the window manager for focus, as a pager would (source indication 2).
    xcb_client_message_event_t activate{};
    activate.response_type = XCB_CLIENT_MESSAGE;
    activate.format = 32;
    activate.window = window;
    activate.type = atom(c, "_NET_ACTIVE_WINDOW");
    activate.data.data32[0] = 2;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&activate));
    xcb_flush(c);
    // Stays until killed.
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        std::free(event);
    }
    return 0;
}
