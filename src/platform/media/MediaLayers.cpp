#include "platform/media/MediaPlayback.h"

#include <QPainter>

#include <algorithm>

void ImageLayer::setContents(const QImage &newImage) {
    image = newImage.isNull() || newImage.format() == QImage::Format_ARGB32_Premultiplied
                ? newImage
                : newImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QRectF layerImageRect(const QSizeF &imageSize, const QRectF &bounds, bool fill) {
    if (imageSize.isEmpty() || bounds.isEmpty()) {
        return {};
    }
    const double sx = bounds.width() / imageSize.width();
    const double sy = bounds.height() / imageSize.height();
    const double scale = fill ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size = imageSize * scale;
    return {bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
            size.height()};
}

void paintLayer(QPainter &painter, const Layer &layer, const QImage &contents, const QRectF &bounds, QSize frameSize,
                QRect placement) {
    if (layer.hidden || layer.opacity <= 0 || contents.isNull()) {
        return;
    }
    if (frameSize.isEmpty() || placement.isEmpty()) {
        frameSize = contents.size();
        placement = contents.rect();
    }
    const QRectF frame = layerImageRect(frameSize, bounds, layer.fill);
    const double scale = frame.width() / frameSize.width();
    const QRectF target(frame.x() + placement.x() * scale, frame.y() + placement.y() * scale,
                        placement.width() * scale, placement.height() * scale);
    painter.save();
    painter.setClipRect(bounds);
    painter.setOpacity(layer.opacity);
    // Premultiplied pixels interpolate without dark fringes around the character.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, frame.size() != QSizeF(frameSize));
    painter.drawImage(target, contents);
    painter.restore();
}
