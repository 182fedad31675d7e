#include "platform/MediaPlayback.h"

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

QRectF layerPartRect(const QSize &frameSize, const QRect &part, const QRectF &bounds, bool fill) {
    const QRectF frame = layerImageRect(frameSize, bounds, fill);
    if (frame.isEmpty()) {
        return {};
    }
    const double scale = frame.width() / frameSize.width();
    return {frame.x() + part.x() * scale, frame.y() + part.y() * scale, part.width() * scale, part.height() * scale};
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
    const QRectF target = layerPartRect(frameSize, placement, bounds, layer.fill);
    painter.save();
    // Within the caller's clip too: a surface that repaints a part keeps the rest of its picture as it was.
    painter.setClipRect(bounds, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    painter.setOpacity(layer.opacity);
    // Premultiplied pixels interpolate without dark fringes around the character.
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          layerImageRect(frameSize, bounds, layer.fill).size() != QSizeF(frameSize));
    painter.drawImage(target, contents);
    painter.restore();
}
