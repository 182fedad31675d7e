#include "desktop/x11/X11FramePresenter.h"

#include <QAbstractNativeEventFilter>
#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace {

std::atomic<long> sentFrames{0};
std::atomic<long> sharedSentFrames{0};
std::atomic<bool> sharedMemoryAllowed{true};

// Larger parts (a layer switch, a resize) take Qt's own way; a request stays well inside the core limit.
constexpr int largestPart = 512 * 512;
constexpr int bytesPerRequest = 192 * 1024;
constexpr int paintBand = 64;

xcb_connection_t *connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The server's reports on the segments reach the GUI thread with the connection's other events.
class SegmentWatch final : public QAbstractNativeEventFilter {
public:
    // Whether the server can map a segment we pass it as a file (MIT-SHM 1.2); asked once a connection.
    bool offered(xcb_connection_t *c) {
        if (c != asked) {
            asked = c;
            usable = false;
            const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_shm_id);
            if (extension && extension->present) {
                xcb_shm_query_version_reply_t *version =
                    xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
                usable = version && (version->major_version > 1 ||
                                     (version->major_version == 1 && version->minor_version >= 2));
                std::free(version);
                firstEvent = extension->first_event;
                majorOpcode = extension->major_opcode;
            }
            if (usable) {
                qGuiApp->installNativeEventFilter(this);
            }
        }
        return usable;
    }

    void watch(uint32_t segment, X11FramePresenter *presenter) { presenters[segment] = presenter; }
    void forget(uint32_t segment) { presenters.erase(segment); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        auto *event = static_cast<xcb_generic_event_t *>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == firstEvent + XCB_SHM_COMPLETION) {
            const auto *done = reinterpret_cast<const xcb_shm_completion_event_t *>(event);
            if (const auto found = presenters.find(done->shmseg); found != presenters.end()) {
                found->second->segmentRead(event->full_sequence);
            }
            return true;
        }
        if (kind == 0 && reinterpret_cast<const xcb_generic_error_t *>(event)->major_code == majorOpcode) {
            // A failed put sends no completion; the error, which Qt still reports, frees the segment instead.
            for (const auto &[segment, presenter] : presenters) {
                presenter->segmentRead(event->full_sequence);
            }
        }
        return false;
    }

private:
    xcb_connection_t *asked = nullptr;
    bool usable = false;
    uint8_t firstEvent = 0;
    uint8_t majorOpcode = 0;
    std::unordered_map<uint32_t, X11FramePresenter *> presenters;
};

SegmentWatch &segmentWatch() {
    static SegmentWatch watch;
    return watch;
}

// A frame's requests wait in xcb's buffer for whatever flushes it next, which may be long after. One flush as soon
// as the present pass returns to the event loop sends them, every display's frame of the instant in one write.
void flushSoon() {
    static bool pending = false;
    if (std::exchange(pending, true)) {
        return;
    }
    QMetaObject::invokeMethod(
        qGuiApp,
        [] {
            pending = false;
            if (xcb_connection_t *c = connection()) {
                xcb_flush(c);
            }
        },
        Qt::QueuedConnection);
}

} // namespace

X11FramePresenter::~X11FramePresenter() {
    closeSegment();
    if (xcb_connection_t *c = connection(); c && gc != 0) {
        xcb_free_gc(c, gc);
    }
}

long X11FramePresenter::presentedFrames() {
    return sentFrames.load();
}

long X11FramePresenter::sharedFrames() {
    return sharedSentFrames.load();
}

void X11FramePresenter::allowSharedMemory(bool allowed) {
    sharedMemoryAllowed = allowed;
}

bool X11FramePresenter::openSegment() {
    segment.tried = true;
    xcb_connection_t *c = connection();
    if (!c || !sharedMemoryAllowed || !segmentWatch().offered(c)) {
        return false;
    }
    const size_t size = 2 * size_t(largestPart) * 4;
    const int fd = memfd_create("restova-frame", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    void *memory = ftruncate(fd, off_t(size)) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                   : MAP_FAILED;
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    const uint32_t id = xcb_generate_id(c);
    // The request takes the descriptor. A server that cannot take it (over the network, say) says so once, here.
    xcb_generic_error_t *error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, id, fd, 1));
    if (error) {
        std::free(error);
        munmap(memory, size);
        return false;
    }
    segment.id = id;
    segment.memory = static_cast<uint8_t *>(memory);
    segment.halfSize = size / 2;
    segmentWatch().watch(id, this);
    return true;
}

void X11FramePresenter::closeSegment() {
    if (segment.id == 0) {
        return;
    }
    segmentWatch().forget(segment.id);
    if (xcb_connection_t *c = connection()) {
        xcb_shm_detach(c, segment.id); // the server reads any put still queued first
    }
    munmap(segment.memory, 2 * segment.halfSize);
    segment = Segment();
}

void X11FramePresenter::segmentRead(uint32_t sequence) {
    for (int half = 0; half < 2; ++half) {
        if (segment.reading[half] && int32_t(sequence - segment.readSequence[half]) >= 0) {
            segment.reading[half] = false;
        }
    }
}

bool X11FramePresenter::ready(QWidget &window) {
    const auto id = uint32_t(window.winId());
    if (id == windowId) {
        return usable;
    }
    xcb_connection_t *c = connection();
    windowId = id;
    usable = false;
    if (!c) {
        return false;
    }
    // Only a window with an alpha channel of its own holds the pixels as the backing store paints them.
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    const bool argb = geometry && geometry->depth == 32;
    std::free(geometry);
    if (!argb) {
        return false;
    }
    if (gc == 0) {
        gc = xcb_generate_id(c);
    } else {
        xcb_free_gc(c, gc);
    }
    xcb_create_gc(c, gc, id, 0, nullptr);
    usable = true;
    return true;
}

bool X11FramePresenter::present(QWidget &widget, const QRegion &area, const std::function<void(QPainter &)> &paint) {
    QWidget *window = widget.window();
    QWindow *handle = window->windowHandle();
    QBackingStore *store = window->backingStore();
    xcb_connection_t *c = connection();
    if (!c || !handle || !handle->isExposed() || !store || window->devicePixelRatioF() != 1.0) {
        return false;
    }
    const QPoint offset = widget.mapTo(window, QPoint());
    const QRegion part = area.translated(offset) & QRect(QPoint(), store->size());
    if (part.isEmpty()) {
        return true;
    }
    const QRect bounds = part.boundingRect();
    if (qint64(bounds.width()) * bounds.height() > largestPart || !ready(*window)) {
        return false;
    }
    // The backing store keeps the picture too, so that whatever Qt shows of it later is this frame.
    store->beginPaint(part);
    auto *image = dynamic_cast<QImage *>(store->paintDevice());
    if (!image || image->format() != QImage::Format_ARGB32_Premultiplied || image->devicePixelRatio() != 1.0) {
        store->endPaint();
        return false;
    }
    {
        QPainter painter(image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &rect : part) {
            painter.fillRect(rect, Qt::transparent);
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.translate(offset);
        // Qt's raster engine spreads a fill of 96 lines or more over its thread pool; for a frame's small part the
        // threads' wakeups cost more than they save, so the part is painted in bands below that.
        for (const QRect &rect : part) {
            for (int top = rect.top(); top <= rect.bottom(); top += paintBand) {
                painter.setClipRect(QRect(rect.left(), top, rect.width(), std::min(paintBand, rect.bottom() + 1 - top))
                                        .translated(-offset));
                paint(painter);
            }
        }
    }
    store->endPaint();
    if (!segment.tried) {
        openSegment();
    }
    size_t bytes = 0;
    for (const QRect &rect : part) {
        bytes += size_t(rect.width()) * size_t(rect.height()) * 4;
    }
    // A frame that does not fit in the rest of the half being filled goes to the start of the other half, once
    // the server has read that.
    const bool fits = segment.id != 0 && bytes <= segment.halfSize;
    const bool turns = fits && segment.used + bytes > segment.halfSize;
    if (fits && !(turns && segment.reading[1 - segment.half])) {
        if (turns) {
            segment.half = 1 - segment.half;
            segment.used = 0;
        }
        const bool fence = segment.used == 0;
        size_t offset = size_t(segment.half) * segment.halfSize + segment.used;
        segment.used += bytes;
        xcb_void_cookie_t last{};
        int left = part.rectCount();
        for (const QRect &rect : part) {
            const size_t rowBytes = size_t(rect.width()) * 4;
            for (int y = 0; y < rect.height(); ++y) {
                std::memcpy(segment.memory + offset + size_t(y) * rowBytes,
                            image->constScanLine(rect.top() + y) + rect.left() * 4, rowBytes);
            }
            // The server reads the puts in order: hearing of the last is hearing of all before it.
            const bool lastPut = --left == 0;
            last = xcb_shm_put_image(c, windowId, gc, uint16_t(rect.width()), uint16_t(rect.height()), 0, 0,
                                     uint16_t(rect.width()), uint16_t(rect.height()), int16_t(rect.left()),
                                     int16_t(rect.top()), 32, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                     fence && lastPut ? 1 : 0, segment.id, uint32_t(offset));
            offset += rowBytes * size_t(rect.height());
        }
        if (fence) {
            // Its report frees the other half; this half is read once the fence in the other half reports.
            segment.reading[1 - segment.half] = true;
            segment.readSequence[1 - segment.half] = last.sequence;
        }
        ++sharedSentFrames;
        ++sentFrames;
        flushSoon();
        return true;
    }
    // The other half is still being read, the part is too large, or there is no segment: the pixels go in the
    // requests.
    for (const QRect &rect : part) {
        const int rowBytes = rect.width() * 4;
        const int rowsPerRequest = std::max(1, bytesPerRequest / rowBytes);
        for (int top = rect.top(); top <= rect.bottom(); top += rowsPerRequest) {
            const int height = std::min(rowsPerRequest, rect.bottom() + 1 - top);
            rows.resize(qsizetype(rowBytes) * height);
            for (int y = 0; y < height; ++y) {
                std::memcpy(rows.data() + qsizetype(y) * rowBytes, image->constScanLine(top + y) + rect.left() * 4,
                            size_t(rowBytes));
            }
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, windowId, gc, uint16_t(rect.width()), uint16_t(height),
                          int16_t(rect.left()), int16_t(top), 0, 32, uint32_t(rows.size()),
                          reinterpret_cast<const uint8_t *>(rows.constData()));
        }
    }
    ++sentFrames;
    flushSoon();
    return true;
}
