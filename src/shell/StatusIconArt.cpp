#include "shell/StatusIconArt.h"

#include "shell/StatusMenu.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor badgeFill(0xFF, 0xFF, 0xFF);
const QColor badgeOutline(0x1C, 0x1C, 0x1E);

// A cup drawn with paths, so the fallback does not depend on a font having U+2615.
void drawCup(QPainter &painter, qreal size) {
    const qreal u = size / 16.0;
    painter.setPen(QPen(badgeOutline, 1.0 * u));
    painter.setBrush(QColor(0xC8, 0x8B, 0x4A));
    QPainterPath cup;
    cup.moveTo(2 * u, 5 * u);
    cup.lineTo(11 * u, 5 * u);
    cup.lineTo(10 * u, 13 * u);
    cup.lineTo(3 * u, 13 * u);
    cup.closeSubpath();
    painter.drawPath(cup);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xC8, 0x8B, 0x4A), 1.4 * u));
    painter.drawArc(QRectF(9.5 * u, 6.5 * u, 4 * u, 4 * u), -90 * 16, 180 * 16);
    painter.setPen(QPen(QColor(0xEE, 0xEE, 0xEE), 0.9 * u));
    painter.drawLine(QPointF(5 * u, 1.5 * u), QPointF(5 * u, 3.5 * u));
    painter.drawLine(QPointF(8 * u, 1.5 * u), QPointF(8 * u, 3.5 * u));
}

// Large bold text filling the icon's height, white with a dark outline that reads on any panel.
void drawBadgeText(QPainter &painter, const QString &text, qreal size) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setStretch(text.size() > 1 ? QFont::Condensed : QFont::Unstretched);
    font.setPixelSize(qRound(size * 0.82));
    QPainterPath path;
    path.addText(0, 0, font, text);
    QRectF bounds = path.boundingRect();
    // Never wider than the icon, whatever the font.
    const qreal maxWidth = size * 0.98;
    if (bounds.width() > maxWidth) {
        QTransform squeeze;
        squeeze.scale(maxWidth / bounds.width(), 1.0);
        path = squeeze.map(path);
        bounds = path.boundingRect();
    }
    path.translate((size - bounds.width()) / 2.0 - bounds.left(), size - bounds.bottom() - size * 0.04);
    const qreal outline = std::max<qreal>(1.6, size / 9.0);
    painter.setPen(QPen(badgeOutline, outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeFill);
    painter.drawPath(path);
}

void drawPauseMark(QPainter &painter, qreal size) {
    const qreal barWidth = size * 0.22;
    const qreal height = size * 0.62;
    const qreal top = size - height - size * 0.06;
    const qreal gap = size * 0.14;
    const qreal left = (size - 2 * barWidth - gap) / 2.0;
    const qreal outline = std::max<qreal>(1.4, size / 10.0);
    painter.setPen(QPen(badgeOutline, outline, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(badgeFill);
    painter.drawRect(QRectF(left, top, barWidth, height));
    painter.drawRect(QRectF(left + barWidth + gap, top, barWidth, height));
}

// An hourglass: reminders wait; unlike the pause bars it reads as "later", not "off".
void drawHeldMark(QPainter &painter, qreal size) {
    const qreal width = size * 0.8;
    const qreal height = size * 0.84;
    const qreal left = (size - width) / 2.0;
    const qreal top = size - height - size * 0.06;
    const qreal outline = std::max<qreal>(1.4, size / 10.0);
    QPainterPath glass;
    glass.moveTo(left, top);
    glass.lineTo(left + width, top);
    glass.lineTo(left + width / 2.0, top + height / 2.0);
    glass.lineTo(left + width, top + height);
    glass.lineTo(left, top + height);
    glass.lineTo(left + width / 2.0, top + height / 2.0);
    glass.closeSubpath();
    painter.setPen(QPen(badgeOutline, outline, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    painter.setBrush(badgeFill);
    painter.drawPath(glass);
}

} // namespace

QImage statusIconImage(const QImage &base, const StatusIcon &icon, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool badge = icon.badge != StatusIcon::Badge::none;
    // Under a badge the picture steps back so the digits stay the thing one reads.
    painter.setOpacity(badge ? 0.55 : 1.0);
    if (!base.isNull()) {
        painter.drawImage(QRectF(0, 0, size, size), base);
    } else {
        drawCup(painter, size);
    }
    painter.setOpacity(1.0);
    if (icon.badge == StatusIcon::Badge::paused) {
        drawPauseMark(painter, size);
    } else if (icon.badge == StatusIcon::Badge::held) {
        drawHeldMark(painter, size);
    } else if (icon.badge == StatusIcon::Badge::minutes) {
        drawBadgeText(painter, badgeText(icon), size);
    }
    return image;
}

QIcon statusIcon(const QImage &base, const StatusIcon &icon) {
    QIcon result;
    for (const int size : statusIconSizes) {
        result.addPixmap(QPixmap::fromImage(statusIconImage(base, icon, size)));
    }
    return result;
}
