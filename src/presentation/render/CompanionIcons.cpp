/*
 * Draws the companion onto purple gradient badges at whatever pixel size is asked for. The tray
 * icon scales its own layout from the size, while the bitmap and SVG application icons go through
 * one painting routine in fixed units, so a change to that routine reaches both.
 */
#include "presentation/render/CompanionIcons.h"

#include "presentation/CompanionFigure.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgGenerator>

namespace {

const QColor badgeTop(0x8d, 0x6f, 0xdb);
const QColor badgeBottom(0x6a, 0x4c, 0xb8);
constexpr qreal iconUnits = 128; // icons are designed on a 128-unit square

// The gradient runs in the painter's current coordinates, so top and bottom must be the badge's
// own edges there.
QLinearGradient badgeGradient(qreal top, qreal bottom) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, badgeTop);
    gradient.setColorAt(1, badgeBottom);
    return gradient;
}

// On the 128-unit square: a rounded badge with the whole figure standing inside it.
void paintApplicationIcon(QPainter &painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeGradient(4, 124));
    painter.drawRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
    painter.save();
    constexpr qreal scale = 0.53;
    painter.translate((iconUnits - companionSize.width() * scale) / 2, 10);
    painter.scale(scale, scale);
    CompanionPose pose;
    pose.smile = 0.7;
    paintCompanionFigure(painter, pose);
    painter.restore();
}

} // namespace

QImage trayIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The margin scales with the icon: one pixel at 64, half a pixel at 32.
    const qreal unit = size / 64.0;
    const QRectF badge(unit, unit, size - 2 * unit, size - 2 * unit);
    painter.setBrush(badgeGradient(badge.top(), badge.bottom()));
    painter.drawEllipse(badge);
    QPainterPath clip;
    clip.addEllipse(badge);
    painter.setClipPath(clip);
    // The head fills most of the badge; the hair below the face is cut by the badge's edge.
    const qreal scale = size * 0.0058;
    // Puts the point (80, 70) of the head drawing at the middle of the width and 56% of the
    // height. At size 64 the scale is 0.3712, so x = 80 lands on 2.304 + 29.696 = 32.
    painter.translate(size / 2.0 - 80 * scale, size * 0.56 - 70 * scale);
    painter.scale(scale, scale);
    paintCompanionHead(painter, size >= 32);
    return image;
}

QImage applicationIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // iconUnits is floating point, so small sizes keep their fraction: 16 / 128 gives 0.125, not
    // 0.
    painter.scale(size / iconUnits, size / iconUnits);
    paintApplicationIcon(painter);
    return image;
}

QByteArray applicationIconSvg() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(int(iconUnits), int(iconUnits)));
    generator.setViewBox(QRectF(0, 0, iconUnits, iconUnits));
    generator.setTitle(QStringLiteral("Restova"));
    {
        // Scoped so that painting ends before the buffer is read; the generator writes its
        // document out when the painter finishes.
        QPainter painter(&generator);
        paintApplicationIcon(painter);
    }
    return buffer.data();
}
