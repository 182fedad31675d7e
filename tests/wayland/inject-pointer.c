// Moves the pointer and clicks through the compositor itself, as a mouse would:
// zwlr_virtual_pointer_v1 (sway and other wlroots compositors) or org_kde_kwin_fake_input (KWin).
// It stays connected and reads commands from standard input, one a line, so the pointer device
// lives as long as the test (clients only bind a pointer once the seat has one):
//
//   restova-inject-pointer [--extent W H]
//   move X Y | click X Y [BUTTON] | quit
//
// X and Y are in the compositor's global logical coordinates; W x H is the whole output layout
// (virtual pointers move in 0..extent). BUTTON is a Linux button code (272 = left, the default).
// It prints "ready" once the device exists and "ok" after each command the compositor took; it
// exits with 3 when the compositor offers neither protocol, 1 when it refused a request.
#include "fake-input-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

struct injector {
    struct wl_seat *seat;
    struct zwlr_virtual_pointer_manager_v1 *manager;
    struct org_kde_kwin_fake_input *fake;
};

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
    struct injector *injector = data;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !injector->seat) {
        injector->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        injector->manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3) {
        injector->fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3);
    }
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

struct device {
    struct wl_display *display;
    struct zwlr_virtual_pointer_v1 *pointer;
    struct org_kde_kwin_fake_input *fake;
    unsigned width, height;
};

static void move(struct device *d, double x, double y) {
    if (d->pointer) {
        zwlr_virtual_pointer_v1_motion_absolute(d->pointer, now_ms(), (uint32_t)x, (uint32_t)y, d->width, d->height);
        zwlr_virtual_pointer_v1_frame(d->pointer);
    } else {
        org_kde_kwin_fake_input_pointer_motion_absolute(d->fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
    }
    wl_display_roundtrip(d->display);
}

static void button(struct device *d, uint32_t code, uint32_t state) {
    if (d->pointer) {
        zwlr_virtual_pointer_v1_button(d->pointer, now_ms(), code, state);
        zwlr_virtual_pointer_v1_frame(d->pointer);
    } else {
        org_kde_kwin_fake_input_button(d->fake, code, state);
    }
    wl_display_roundtrip(d->display);
}

int main(int argc, char **argv) {
    struct device d = {.width = 2560, .height = 720};
    if (argc == 4 && strcmp(argv[1], "--extent") == 0) {
        d.width = (unsigned)atoi(argv[2]);
        d.height = (unsigned)atoi(argv[3]);
    } else if (argc != 1) {
        fprintf(stderr, "usage: %s [--extent W H]  (commands on standard input)\n", argv[0]);
        return 2;
    }
    d.display = wl_display_connect(NULL);
    if (!d.display) {
        fprintf(stderr, "inject-pointer: no Wayland display\n");
        return 2;
    }
    struct injector injector = {0};
    struct wl_registry *registry = wl_display_get_registry(d.display);
    wl_registry_add_listener(registry, &registry_listener, &injector);
    wl_display_roundtrip(d.display);
    if (injector.manager) {
        d.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(injector.manager, injector.seat);
    } else if (injector.fake) {
        d.fake = injector.fake;
        org_kde_kwin_fake_input_authenticate(d.fake, "restova tests", "clicks for the Wayland legs");
    } else {
        fprintf(stderr, "inject-pointer: the compositor offers neither zwlr_virtual_pointer_manager_v1 nor "
                        "org_kde_kwin_fake_input\n");
        return 3;
    }
    wl_display_roundtrip(d.display);
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("ready\n");

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        char command[16] = "";
        double x = 0;
        double y = 0;
        unsigned code = 272;
        const int fields = sscanf(line, "%15s %lf %lf %u", command, &x, &y, &code);
        if (strcmp(command, "quit") == 0) {
            break;
        }
        if (fields < 3 || (strcmp(command, "move") != 0 && strcmp(command, "click") != 0)) {
            printf("error: %s", line);
            continue;
        }
        // Like a hand on a mouse: arrive with some motion, not in one jump. XWayland takes the
        // pointer's place from motion events, not from entering its surface.
        move(&d, x - 2, y);
        usleep(10000);
        move(&d, x, y);
        if (strcmp(command, "click") == 0) {
            usleep(20000);
            button(&d, code, WL_POINTER_BUTTON_STATE_PRESSED);
            usleep(20000);
            button(&d, code, WL_POINTER_BUTTON_STATE_RELEASED);
        }
        if (wl_display_get_error(d.display)) {
            break;
        }
        printf("ok\n");
    }
    const int failed = wl_display_get_error(d.display);
    if (d.pointer) {
        zwlr_virtual_pointer_v1_destroy(d.pointer);
    }
    wl_display_roundtrip(d.display);
    wl_display_disconnect(d.display);
    if (failed) {
        fprintf(stderr, "inject-pointer: the compositor refused a request (error %d)\n", failed);
        return 1;
    }
    return 0;
}
