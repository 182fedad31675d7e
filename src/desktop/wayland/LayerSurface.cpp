/*
 * Drives one overlay surface through its life: the constructor creates it and commits it without a
 * buffer, the compositor answers with a configure that sets logicalSize, and from then on frames
 * can be drawn. requestPaint() adds to the pending region and scheduleFrame() queues at most one
 * drawFrame(), which fills a free one of two shared-memory buffers and commits it. The next frame
 * is held back until the frame callback arrives; a buffer's release also restarts drawing when
 * work is left over. Size and scale changes throw the buffers away, so the next frame paints
 * everything.
 */
#include "desktop/wayland/LayerSurface.h"

#include "desktop/wayland/LayerShellProtocol.h"
#include "desktop/wayland/WaylandConnection.h"
#include "platform/Log.h"

#include <QImage>
#include <QPainter>
#include <QTimer>

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

struct LayerSurface::Buffer {
    LayerSurface *owner = nullptr;
    wl_buffer *buffer = nullptr;
    void *memory = nullptr;
    size_t bytes = 0;
    QImage image;  // over the mapped memory
    QRegion stale; // logical area changed since this buffer was last drawn
    bool busy = false;

    ~Buffer() {
        if (buffer) {
            wl_buffer_destroy(buffer);
        }
        if (memory) {
            munmap(memory, bytes);
        }
    }
};

struct LayerSurfaceEvents {
    static void configure(void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t width, uint32_t height) {
        static_cast<LayerSurface *>(data)->onConfigure(serial, width, height);
    }
    static void closed(void *data, zwlr_layer_surface_v1 *) { static_cast<LayerSurface *>(data)->onClosed(); }
    static void frameDone(void *data, wl_callback *callback, uint32_t) {
        auto *surface = static_cast<LayerSurface *>(data);
        wl_callback_destroy(callback);
        // Cleared before onFrameDone(), because drawFrame() refuses to run while a callback is
        // outstanding.
        surface->frameCallback = nullptr;
        surface->onFrameDone();
    }
    static void release(void *data, wl_buffer *) {
        auto *buffer = static_cast<LayerSurface::Buffer *>(data);
        buffer->busy = false;
        // Work can be left over here when drawFrame() found both buffers busy and returned with
        // pending untouched.
        if (!buffer->owner->pending.isEmpty()) {
            buffer->owner->scheduleFrame();
        }
    }
};

namespace {

const zwlr_layer_surface_v1_listener layerListener = {LayerSurfaceEvents::configure, LayerSurfaceEvents::closed};
const wl_callback_listener frameListener = {LayerSurfaceEvents::frameDone};
const wl_buffer_listener bufferListener = {LayerSurfaceEvents::release};

constexpr uint32_t allEdges = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                              ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

QRect scaled(const QRect &rect, int scale) {
    return QRect(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale);
}

} // namespace

LayerSurface::LayerSurface(WaylandConnection &connection, const WaylandOutput *output, QObject *parent)
    : QObject(parent), connection(connection) {
    // Without these globals layerSurface stays null, so isClosed() is true and the paint calls do
    // nothing.
    if (!connection.compositor() || !connection.shm() || !connection.layerShell()) {
        return;
    }
    if (output) {
        outputGlobal = output->globalName;
        bufferScale = std::max(1, output->scale);
    }
    surface = wl_compositor_create_surface(connection.compositor());
    // No input region at all: the compositor hands every click to whatever lies below.
    wl_region *nothing = wl_compositor_create_region(connection.compositor());
    wl_surface_set_input_region(surface, nothing);
    wl_region_destroy(nothing);
    layerSurface =
        zwlr_layer_shell_v1_get_layer_surface(connection.layerShell(), surface, output ? output->output : nullptr,
                                              ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "restova");
    zwlr_layer_surface_v1_add_listener(layerSurface, &layerListener, this);
    // Size 0x0 is only allowed because opposite edges are anchored: the compositor then picks the
    // size. Exclusive zone -1 makes the surface cover the space that panels reserve as well.
    zwlr_layer_surface_v1_set_anchor(layerSurface, allEdges);
    zwlr_layer_surface_v1_set_size(layerSurface, 0, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(layerSurface, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layerSurface, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // This first commit must carry no buffer; it asks for the configure event that has to be
    // acknowledged before anything is attached.
    wl_surface_commit(surface);
    connection.flush();
    QObject::connect(&connection, &WaylandConnection::outputsChanged, this, [this] {
        for (const WaylandOutput *described : this->connection.outputs()) {
            if (described->globalName == outputGlobal) {
                setScale(described->scale);
            }
        }
    });
}

LayerSurface::~LayerSurface() {
    destroySurface();
}

// Runs from both onClosed() and the destructor, so each step tolerates having run before. An
// outstanding callback is destroyed too, since its event would still call into this object.
void LayerSurface::destroySurface() {
    if (frameCallback) {
        wl_callback_destroy(frameCallback);
        frameCallback = nullptr;
    }
    destroyLayerSurface(layerSurface, surface);
    releaseBuffers();
    connection.flush();
}

void LayerSurface::onConfigure(uint32_t serial, uint32_t width, uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(layerSurface, serial);
    const QSize size{int(width), int(height)};
    if (size == logicalSize) {
        return;
    }
    logicalSize = size;
    // The old buffers have the wrong pixel size. Marking the whole area pending also covers
    // requests made before the size was known, which requestPaint() clipped to nothing.
    releaseBuffers();
    pending = QRegion(QRect(QPoint(), logicalSize));
    Q_EMIT configured();
    if (mapped) {
        scheduleFrame();
    }
}

void LayerSurface::onClosed() {
    destroySurface();
    Q_EMIT closed();
}

void LayerSurface::setScale(int scale) {
    scale = std::max(1, scale);
    // outputsChanged fires for a change of any output, so an unchanged scale must not cost new
    // buffers and a full repaint.
    if (scale == bufferScale) {
        return;
    }
    bufferScale = scale;
    releaseBuffers();
    requestPaint(QRect(QPoint(), logicalSize));
}

void LayerSurface::requestPaint(const QRegion &area) {
    if (isClosed()) {
        return;
    }
    // Before the first configure the clip leaves nothing, but mapped is remembered and
    // onConfigure() then schedules a full frame.
    pending += area & QRect(QPoint(), logicalSize);
    mapped = true;
    scheduleFrame();
}

void LayerSurface::map() {
    if (isClosed()) {
        return;
    }
    mapped = true;
    if (isConfigured()) {
        allocateBuffers();
        scheduleFrame();
    }
}

void LayerSurface::scheduleFrame() {
    // One frame per compositor refresh: a frame waits for the previous one's callback.
    if (frameQueued || frameCallback || !isConfigured()) {
        return;
    }
    frameQueued = true;
    // The zero timer runs once control is back in the event loop, so several requestPaint() calls
    // in one turn share a frame. With this object as context, it is dropped if the surface is
    // deleted first.
    QTimer::singleShot(0, this, [this] {
        frameQueued = false;
        drawFrame();
    });
}

void LayerSurface::onFrameDone() {
    if (!pending.isEmpty()) {
        drawFrame();
    }
}

bool LayerSurface::allocateBuffers() {
    // Either both slots are filled or neither is, since a failure below releases both, so the
    // first one speaks for the pair.
    if (buffers[0]) {
        return true;
    }
    // A logical size of 1920x1080 at scale 2 gives 3840x2160 pixels, a stride of 15360 bytes and
    // 33177600 bytes per buffer.
    const QSize pixels = logicalSize * bufferScale;
    const int stride = pixels.width() * 4;
    const size_t bytes = size_t(stride) * size_t(pixels.height());
    for (auto &slot : buffers) {
        const int fd = memfd_create("restova-layer", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(bytes)) < 0) {
            logLine(QStringLiteral("Restova could not make a %1x%2 drawing buffer: %3")
                        .arg(pixels.width())
                        .arg(pixels.height())
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
            if (fd >= 0) {
                close(fd);
            }
            releaseBuffers();
            return false;
        }
        void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            close(fd);
            releaseBuffers();
            return false;
        }
        auto buffer = std::make_unique<Buffer>();
        buffer->owner = this;
        buffer->memory = memory;
        buffer->bytes = bytes;
        wl_shm_pool *pool = wl_shm_create_pool(connection.shm(), fd, int32_t(bytes));
        buffer->buffer =
            wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), stride, WL_SHM_FORMAT_ARGB8888);
        // The wl_buffer keeps the pool's memory alive, libwayland has duplicated the descriptor
        // for sending, and the mapping holds without it, so both can go now.
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_buffer_add_listener(buffer->buffer, &bufferListener, buffer.get());
        // Fresh memory is zero, which is transparent; writing it now faults the pages in ahead of the scene.
        std::memset(memory, 0, bytes);
        buffer->image = QImage(static_cast<uchar *>(memory), pixels.width(), pixels.height(), stride,
                               QImage::Format_ARGB32_Premultiplied);
        buffer->image.setDevicePixelRatio(bufferScale);
        slot = std::move(buffer);
    }
    return true;
}

void LayerSurface::releaseBuffers() {
    for (auto &slot : buffers) {
        slot.reset();
    }
    // Zero marks that no buffer of the current size and scale has been committed; drawFrame() then
    // treats the whole surface as changed.
    committedScale = 0;
}

LayerSurface::Buffer *LayerSurface::freeBuffer() {
    for (auto &slot : buffers) {
        if (slot && !slot->busy) {
            return slot.get();
        }
    }
    return nullptr;
}

void LayerSurface::drawFrame() {
    if (isClosed() || !isConfigured() || frameCallback || !allocateBuffers()) {
        return;
    }
    Buffer *target = freeBuffer();
    if (!target) {
        // The compositor still reads both; the next frame callback tries again.
        return;
    }
    // Taken only once a buffer is certain, so the returns above lose no pending area.
    const QRegion changed = committedScale == 0 ? QRegion(QRect(QPoint(), logicalSize)) : pending;
    pending = QRegion();
    // The other buffer misses this change. Say A is drawn whole, which makes B's stale area whole;
    // if B then takes a 20x20 change, it is redrawn whole while A owes only those 20x20.
    for (auto &slot : buffers) {
        if (slot.get() != target) {
            slot->stale += changed;
        }
    }
    // This buffer last showed an older frame: bring every area changed since up to date as well.
    const QRegion redraw = changed + target->stale;
    target->stale = QRegion();
    if (!redraw.isEmpty()) {
        QPainter painter(&target->image);
        painter.setClipRegion(redraw);
        // Source mode overwrites the old pixels with transparency; a transparent fill in
        // SourceOver would change nothing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &rect : redraw) {
            painter.fillRect(rect, Qt::transparent);
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (paintContent) {
            paintContent(painter, redraw.boundingRect());
        }
    }
    wl_surface_attach(surface, target->buffer, 0, 0);
    if (committedScale != bufferScale) {
        wl_surface_set_buffer_scale(surface, bufferScale);
        committedScale = bufferScale;
    }
    const bool bufferDamage = wl_surface_get_version(surface) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
    // Damage covers changed and not redraw: the stale part only catches this buffer up with what
    // was already committed. In buffer pixels at scale 2, a 30x40 rect at 10,20 becomes 60x80 at
    // 20,40.
    for (const QRect &rect : changed) {
        const QRect area = bufferDamage ? scaled(rect, bufferScale) : rect;
        if (bufferDamage) {
            wl_surface_damage_buffer(surface, area.x(), area.y(), area.width(), area.height());
        } else {
            wl_surface_damage(surface, area.x(), area.y(), area.width(), area.height());
        }
    }
    // The callback request takes effect with the commit that follows, so it must come before it.
    // The buffer stays busy until its release event.
    frameCallback = wl_surface_frame(surface);
    wl_callback_add_listener(frameCallback, &frameListener, this);
    target->busy = true;
    wl_surface_commit(surface);
    connection.flush();
    Q_EMIT frameCommitted(changed.boundingRect());
}
