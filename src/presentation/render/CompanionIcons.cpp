#include "presentation/render/CompanionIcons.h"

#include "presentation/render/CompanionAnimation.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

namespace {

// A light pink of her bow's: her dark hair stands out on it, and it stands out on a light panel and a dark one.
const QColor badgeTop(0xff, 0xd4, 0xe4);
const QColor badgeBottom(0xff, 0xb2, 0xcd);
constexpr qreal iconUnits = 128; // icons are designed on a 128-unit square

// The gradient runs in the painter's current coordinates, so top and bottom must be the badge's
// own edges there.
QLinearGradient badgeGradient(qreal top, qreal bottom) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, badgeTop);
    gradient.setColorAt(1, badgeBottom);
    return gradient;
}

enum class IconArt { figure, head, smallHead };

// Her head on the badge, `unit` pixels per SVG unit, its eyes at `eyes`: the detailed head, or for the sizes of panels
// and the tray the head drawn for them, with fewer and bolder shapes.
void paintHead(QPainter &painter, QPointF eyes, qreal unit, IconArt art) {
    painter.save();
    painter.translate(eyes);
    painter.scale(unit, unit);
    painter.translate(-150, -110);
    if (art == IconArt::smallHead) {
        companionArt().paintPart(painter, QStringLiteral("icon-head"));
    } else {
        RigPose head;
        head.headOnly = true;
        companionArt().paint(painter, head);
    }
    painter.restore();
}

// On the 128-unit square: a rounded badge with the whole figure standing inside it, or, where a whole figure would be
// a smudge, her head.
void paintApplicationIcon(QPainter &painter, IconArt art = IconArt::figure) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeGradient(4, 124));
    painter.drawRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
    if (art != IconArt::figure) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
        painter.setClipPath(clip);
        paintHead(painter, QPointF(64, 72), 0.78, art);
        return;
    }
    painter.save();
    // Her whole figure, from the crown (y 33) to the shoes (y 302), standing in the badge.
    constexpr qreal scale = 0.405;
    painter.translate(iconUnits / 2 - 150 * scale, 120 - 302 * scale);
    painter.scale(scale, scale);
    companionArt().paint(painter, RigPose());
    painter.restore();
}

} // namespace

QImage trayIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal unit = size / 64.0;
    const QRectF badge(unit, unit, size - 2 * unit, size - 2 * unit);
    painter.setBrush(badgeGradient(badge.top(), badge.bottom()));
    painter.drawEllipse(badge);
    QPainterPath clip;
    clip.addEllipse(badge);
    painter.save();
    painter.setClipPath(clip);
    // Panels show it at 16 to 24 pixels: the head drawn for those sizes, close, so her eyes stay two dots; the hair
    // below the face is cut by the badge's edge.
    paintHead(painter, QPointF(size / 2.0, size * 0.58), size * 0.0062, IconArt::smallHead);
    painter.restore();
    // A light rim keeps the badge apart from a dark panel.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 2 * unit));
    painter.drawEllipse(badge.adjusted(unit, unit, -unit, -unit));
    return image;
}

QImage applicationIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(size / iconUnits, size / iconUnits);
    paintApplicationIcon(painter, size <= 64 ? IconArt::smallHead : IconArt::figure);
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
