#include "desktop/x11/X11FramePresenter.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> sentFrames{0};

// Larger parts (a layer switch, a resize) take Qt's own way; a request stays well inside the core limit.
constexpr int largestPart = 512 * 512;
constexpr int bytesPerRequest = 192 * 1024;
constexpr int paintBand = 64;

xcb_connection_t *connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

long X11FramePresenter::presentedFrames() {
    return sentFrames.load();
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
    return true;
}
