#include "presentation/render/CompanionIcons.h"

#include "presentation/render/CompanionAnimation.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

namespace {

const QColor badgeTop(0x8d, 0x6f, 0xdb);
const QColor badgeBottom(0x6a, 0x4c, 0xb8);
constexpr qreal iconUnits = 128; // icons are designed on a 128-unit square

QLinearGradient badgeGradient(qreal top, qreal bottom) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, badgeTop);
    gradient.setColorAt(1, badgeBottom);
    return gradient;
}

// On the 128-unit square: a rounded badge with the whole figure standing inside it, or, for the sizes of menus and
// panels, where a whole figure would be a smudge, her face.
void paintApplicationIcon(QPainter &painter, bool small = false) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeGradient(4, 124));
    painter.drawRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
    if (small) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
        painter.setClipPath(clip);
        constexpr qreal scale = 1.0;
        painter.translate(iconUnits / 2 - 150 * scale, 72 - 116 * scale);
        painter.scale(scale, scale);
        RigPose head;
        head.headOnly = true;
        companionArt().paint(painter, head);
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
    painter.setClipPath(clip);
    // The head fills most of the badge; the hair below the face is cut by the badge's edge.
    // Close on the face: at 16 pixels her eyes are still two dots.
    const qreal scale = size * 0.0078;
    painter.translate(size / 2.0 - 150 * scale, size * 0.56 - 116 * scale);
    painter.scale(scale, scale);
    RigPose head;
    head.headOnly = true;
    companionArt().paint(painter, head);
    return image;
}

QImage applicationIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(size / iconUnits, size / iconUnits);
    paintApplicationIcon(painter, size <= 32);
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
        QPainter painter(&generator);
        paintApplicationIcon(painter);
    }
    return buffer.data();
}
