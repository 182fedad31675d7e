/*
 * Finds each output's free area and the pointer's position by putting up short-lived layer
 * surfaces and reading the compositor's answers. A survey makes two surfaces per output, one to
 * learn the size left by panels and one to catch the pointer, and listens on the pointer of each
 * seat. Callbacks fill in the results; finish delivers them to the waiting callers when everything
 * is known or the deadline passes, so results can be partial. One survey runs at a time, and later
 * requests join it. Callers are answered from a timer, not from within survey itself.
 */
#include "desktop/wayland/LayerShellPanelProbe.h"

#include "desktop/wayland/LayerShellProtocol.h"
#include "desktop/wayland/WaylandConnection.h"

#include <QTimer>

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Long enough for the compositor to map the overlay and send the pointer into it, short enough that
// a click meant for another window is not lost to it.
constexpr int pointerWaitMs = 300;

// Anchored to all four edges, a surface may ask for size 0 by 0, which leaves both dimensions to
// the compositor.
constexpr uint32_t allEdges = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                              ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

// Without a logical geometry it is worked out from the mode: 3840x2160 at scale 2 becomes
// 1920x1080 at the output's position. The lower bound of 1 keeps a zero scale from dividing.
QRect logicalArea(const WaylandOutput &output) {
    if (output.logical.isValid()) {
        return output.logical;
    }
    const int scale = std::max(1, output.scale);
    return QRect(output.position, output.modeSize / scale);
}

// A transparent buffer: fresh memfd pages read as zero, so nothing needs drawing.
wl_buffer *clearBuffer(wl_shm *shm, int width, int height) {
    // Four bytes per ARGB pixel: 1920x1080 needs a stride of 7680 and 8,294,400 bytes in all.
    const int stride = width * 4;
    const int fd = memfd_create("restova-panel-probe", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    wl_buffer *buffer = nullptr;
    // The file must have its full size before the pool is made, or the compositor would map pages
    // that do not exist.
    if (ftruncate(fd, off_t(stride) * height) == 0) {
        wl_shm_pool *pool = wl_shm_create_pool(shm, fd, stride * height);
        buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_ARGB8888);
        // The pool and the descriptor can go at once: the buffer keeps the pool's memory alive,
        // and libwayland duplicates the descriptor when the request is queued. The caller owns the
        // buffer.
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer;
}

} // namespace

// The state of one run. Listeners get raw pointers to it and to its outputs, so it has to stay in
// place until their Wayland objects are destroyed.
struct LayerShellPanelProbe::Survey {
    struct Output {
        Survey *owner = nullptr;
        OutputSurvey result;
        wl_surface *freeSurface = nullptr;
        zwlr_layer_surface_v1 *freeLayer = nullptr;
        wl_surface *pointerSurface = nullptr;
        zwlr_layer_surface_v1 *pointerLayer = nullptr;
        wl_buffer *buffer = nullptr;

        void dropFreeProbe() { destroyLayerSurface(freeLayer, freeSurface); }
        void dropPointerProbe() {
            // The surface goes before its buffer, so the buffer is not destroyed while still
            // attached.
            destroyLayerSurface(pointerLayer, pointerSurface);
            if (buffer) {
                wl_buffer_destroy(buffer);
                buffer = nullptr;
            }
        }
        ~Output() {
            dropFreeProbe();
            dropPointerProbe();
        }
    };

    LayerShellPanelProbe *probe = nullptr;
    WaylandConnection *connection = nullptr;
    // Held by pointer, as each output is listener data and must not move when the vector grows.
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<wl_pointer *> pointers;
    std::vector<std::function<void(const std::vector<OutputSurvey> &)>> waiting;
    QTimer deadline;
    bool pointerFound = false;

    // Uses connection without a check, so it must be set right after creation. The flush sends the
    // destroy requests, which would otherwise wait in the client's buffer.
    ~Survey() {
        outputs.clear();
        for (wl_pointer *pointer : pointers) {
            wl_pointer_release(pointer);
        }
        connection->flush();
    }

    // A null freeLayer means that output has answered. A missing pointer is not detectable, so
    // without an enter event, or without outputs, the deadline ends the survey.
    bool complete() const {
        return pointerFound && std::none_of(outputs.begin(), outputs.end(),
                                            [](const auto &output) { return output->freeLayer != nullptr; });
    }

    static void freeConfigure(void *data, zwlr_layer_surface_v1 *, uint32_t, uint32_t width, uint32_t height) {
        auto *output = static_cast<Output *>(data);
        // With a 32-pixel panel on a 1920x1080 output the compositor answers 1920x1048. This gives
        // the size but not the side the panel is on.
        output->result.freeArea = QSize(int(width), int(height));
        // Never mapped: the size is all it was for.
        output->dropFreeProbe();
        // Comes after the drop, since complete looks at freeLayer.
        output->owner->check();
    }
    // The first configure maps the overlay by attaching a clear buffer. The acknowledgement has to
    // come before the commit that carries the buffer.
    static void pointerConfigure(void *data, zwlr_layer_surface_v1 *layer, uint32_t serial, uint32_t width,
                                 uint32_t height) {
        auto *output = static_cast<Output *>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        // Later configures are acknowledged but keep the first buffer.
        if (output->buffer || width == 0 || height == 0) {
            return;
        }
        output->buffer = clearBuffer(output->owner->connection->shm(), int(width), int(height));
        if (!output->buffer) {
            // The overlay cannot be mapped without a buffer. No check is needed, because complete
            // does not count pointer overlays.
            output->dropPointerProbe();
            return;
        }
        wl_surface_attach(output->pointerSurface, output->buffer, 0, 0);
        wl_surface_damage_buffer(output->pointerSurface, 0, 0, int(width), int(height));
        wl_surface_commit(output->pointerSurface);
        output->owner->connection->flush();
    }
    // A free probe closed early counts as answered, with freeArea left at its default.
    static void closed(void *data, zwlr_layer_surface_v1 *layer) {
        auto *output = static_cast<Output *>(data);
        if (layer == output->freeLayer) {
            output->dropFreeProbe();
        } else {
            output->dropPointerProbe();
        }
        output->owner->check();
    }
    static void enter(void *data, wl_pointer *, uint32_t, wl_surface *surface, wl_fixed_t x, wl_fixed_t y) {
        auto *survey = static_cast<Survey *>(data);
        for (const auto &output : survey->outputs) {
            // The pointer may enter other surfaces of this program, which match no output. The
            // null test keeps an event for a destroyed surface from matching an overlay already
            // dropped.
            if (surface && surface == output->pointerSurface) {
                // The event's position is relative to the overlay, which covers the whole output:
                // local (100, 50) on an output at (1920, 0) becomes (2020, 50).
                output->result.pointer =
                    output->result.output.topLeft() + QPoint(wl_fixed_to_int(x), wl_fixed_to_int(y));
                survey->pointerFound = true;
            }
        }
        if (survey->pointerFound) {
            // Found: the overlays must not hold the pointer a moment longer.
            for (const auto &output : survey->outputs) {
                output->dropPointerProbe();
            }
            survey->connection->flush();
            survey->check();
        }
    }

    void check() {
        if (complete()) {
            // Deferred, because finish destroys this Survey while the calling listener is still
            // using it. The lambda copies the probe pointer, so it does not reach into the Survey.
            QTimer::singleShot(0, probe, [probe = probe] { probe->finish(); });
        }
    }
};

namespace {

// libwayland aborts when an event arrives for a null handler, so events of no interest still need
// empty functions.
void ignoreLeave(void *, wl_pointer *, uint32_t, wl_surface *) {}
void ignoreMotion(void *, wl_pointer *, uint32_t, wl_fixed_t, wl_fixed_t) {}
void ignoreButton(void *, wl_pointer *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void ignoreAxis(void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {}
void ignoreFrame(void *, wl_pointer *) {}
void ignoreAxisSource(void *, wl_pointer *, uint32_t) {}
void ignoreAxisStop(void *, wl_pointer *, uint32_t, uint32_t) {}
void ignoreAxisDiscrete(void *, wl_pointer *, uint32_t, int32_t) {}

wl_pointer_listener pointerListenerWith(decltype(wl_pointer_listener::enter) enter) {
    // Value-initialized and filled by name, so members not set here are null rather than garbage.
    wl_pointer_listener listener{};
    listener.enter = enter;
    listener.leave = ignoreLeave;
    listener.motion = ignoreMotion;
    listener.button = ignoreButton;
    listener.axis = ignoreAxis;
    listener.frame = ignoreFrame;
    listener.axis_source = ignoreAxisSource;
    listener.axis_stop = ignoreAxisStop;
    listener.axis_discrete = ignoreAxisDiscrete;
    return listener;
}
} // namespace

LayerShellPanelProbe::LayerShellPanelProbe(std::shared_ptr<WaylandConnection> connection, QObject *parent)
    : QObject(parent), connection(std::move(connection)) {}

LayerShellPanelProbe::~LayerShellPanelProbe() = default;

void LayerShellPanelProbe::survey(std::function<void(const std::vector<OutputSurvey> &)> done) {
    // The newcomer shares the running survey's results and its remaining time; the deadline is not
    // restarted.
    if (running) {
        running->waiting.push_back(std::move(done));
        return;
    }
    WaylandConnection &wayland = *connection;
    if (!wayland.isConnected() || !wayland.compositor() || !wayland.shm() || !wayland.layerShell()) {
        // An empty list stands for no survey possible. It is delivered later, like a real result,
        // and dropped if the probe is destroyed first.
        QTimer::singleShot(0, this, [done = std::move(done)] { done({}); });
        return;
    }
    // Static, since libwayland keeps the pointer to a listener and does not copy it.
    static const zwlr_layer_surface_v1_listener freeListener = {Survey::freeConfigure, Survey::closed};
    static const zwlr_layer_surface_v1_listener pointerLayerListener = {Survey::pointerConfigure, Survey::closed};
    static const wl_pointer_listener pointerListener = pointerListenerWith(Survey::enter);
    running = std::make_unique<Survey>();
    running->probe = this;
    running->connection = &wayland;
    running->waiting.push_back(std::move(done));
    for (const WaylandOutput *described : wayland.outputs()) {
        auto output = std::make_unique<Survey::Output>();
        output->owner = running.get();
        output->result.output = logicalArea(*described);

        output->freeSurface = wl_compositor_create_surface(wayland.compositor());
        wl_region *nothing = wl_compositor_create_region(wayland.compositor());
        wl_surface_set_input_region(output->freeSurface, nothing);
        wl_region_destroy(nothing);
        output->freeLayer =
            zwlr_layer_shell_v1_get_layer_surface(wayland.layerShell(), output->freeSurface, described->output,
                                                  ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "restova-probe");
        zwlr_layer_surface_v1_add_listener(output->freeLayer, &freeListener, output.get());
        zwlr_layer_surface_v1_set_anchor(output->freeLayer, allEdges);
        zwlr_layer_surface_v1_set_size(output->freeLayer, 0, 0);
        // Zero: kept clear of the room other surfaces reserve.
        zwlr_layer_surface_v1_set_exclusive_zone(output->freeLayer, 0);
        // A commit without a buffer is what makes the compositor send the first configure.
        wl_surface_commit(output->freeSurface);

        output->pointerSurface = wl_compositor_create_surface(wayland.compositor());
        output->pointerLayer =
            zwlr_layer_shell_v1_get_layer_surface(wayland.layerShell(), output->pointerSurface, described->output,
                                                  ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "restova-probe");
        zwlr_layer_surface_v1_add_listener(output->pointerLayer, &pointerLayerListener, output.get());
        zwlr_layer_surface_v1_set_anchor(output->pointerLayer, allEdges);
        zwlr_layer_surface_v1_set_size(output->pointerLayer, 0, 0);
        // Over the panels too, where the pointer that opened a tray menu is.
        zwlr_layer_surface_v1_set_exclusive_zone(output->pointerLayer, -1);
        // Keeps keyboard focus where it was while the overlay is up.
        zwlr_layer_surface_v1_set_keyboard_interactivity(output->pointerLayer,
                                                         ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        wl_surface_commit(output->pointerSurface);
        running->outputs.push_back(std::move(output));
    }
    for (wl_seat *seat : wayland.seats()) {
        wl_pointer *pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer, &pointerListener, running.get());
        running->pointers.push_back(pointer);
    }
    // Requests wait in the client's buffer until flushed, so this comes before the deadline starts
    // to count.
    wayland.flush();
    running->deadline.setSingleShot(true);
    connect(&running->deadline, &QTimer::timeout, this, &LayerShellPanelProbe::finish);
    running->deadline.start(pointerWaitMs);
}

void LayerShellPanelProbe::finish() {
    if (!running) {
        return;
    }
    // Taken out of the member first, so a callback below may call survey again and start a fresh
    // run.
    std::unique_ptr<Survey> survey = std::move(running);
    std::vector<OutputSurvey> results;
    for (const auto &output : survey->outputs) {
        // Whatever was not answered by the deadline keeps its default value.
        results.push_back(output->result);
    }
    const auto waiting = std::move(survey->waiting);
    // The remaining surfaces and pointers are destroyed before any caller runs, so a caller can
    // open its own windows without the overlays above them.
    survey.reset();
    for (const auto &done : waiting) {
        done(results);
    }
}
