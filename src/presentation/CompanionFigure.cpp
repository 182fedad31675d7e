#include "presentation/CompanionFigure.h"

#include "presentation/Shadow.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace {

const QColor eyeColor = QColor::fromRgbF(0.22f, 0.16f, 0.24f);
const QColor mouthColor = QColor::fromRgbF(0.48f, 0.22f, 0.32f);
const QColor maskStrap = QColor::fromRgbF(0.86f, 0.50f, 0.66f);
constexpr qreal armSegment = 23.5;
constexpr qreal sleeveWidth = 12;
constexpr qreal handRadius = 6;
// The neck, about which the head tilts, and the foot of the figure, about which it leans.
const QPointF neck(80, 128);
const QPointF foot(80, 203);

// Layers are placed by their centre: the area's centre (80, 95) moved by the offset.
QRectF centred(qreal width, qreal height, qreal dx, qreal dy) {
    return QRectF(80 + dx - width / 2, 95 + dy - height / 2, width, height);
}

// The centres of circles in a horizontal row of frames.
std::vector<QPointF> rowCentres(int count, qreal frameWidth, qreal frameHeight, qreal spacing, qreal dx, qreal dy) {
    const qreal rowWidth = count * frameWidth + (count - 1) * spacing;
    const QRectF row = centred(rowWidth, frameHeight, dx, dy);
    std::vector<QPointF> centres;
    for (int i = 0; i < count; ++i) {
        centres.emplace_back(row.left() + i * (frameWidth + spacing) + frameWidth / 2, row.center().y());
    }
    return centres;
}

// Circles in a horizontal row of frames, each circle the frame's shorter side, centred in it.
void fillCircleRow(QPainter &painter, int count, qreal frameWidth, qreal frameHeight, qreal spacing, qreal dx, qreal dy,
                   const QColor &color) {
    const qreal diameter = std::min(frameWidth, frameHeight);
    painter.setBrush(color);
    for (const QPointF &centre : rowCentres(count, frameWidth, frameHeight, spacing, dx, dy)) {
        painter.drawEllipse(centre, diameter / 2, diameter / 2);
    }
}

QPainterPath strokeOf(const QPainterPath &line, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

QPainterPath fourPointStar(QPointF centre, qreal radius) {
    const qreal waist = radius * 0.22;
    QPainterPath star;
    star.moveTo(centre.x(), centre.y() - radius);
    star.quadTo(centre.x() + waist, centre.y() - waist, centre.x() + radius, centre.y());
    star.quadTo(centre.x() + waist, centre.y() + waist, centre.x(), centre.y() + radius);
    star.quadTo(centre.x() - waist, centre.y() + waist, centre.x() - radius, centre.y());
    star.quadTo(centre.x() - waist, centre.y() - waist, centre.x(), centre.y() - radius);
    star.closeSubpath();
    return star;
}

QPainterPath cup() {
    QPainterPath body;
    body.moveTo(108, 145);
    body.lineTo(138, 145);
    body.lineTo(136.5, 160);
    body.quadTo(135, 169, 126, 169);
    body.lineTo(120, 169);
    body.quadTo(111, 169, 109.5, 160);
    body.closeSubpath();
    QPainterPath handle;
    handle.addEllipse(QPointF(139, 153.5), 7.5, 6.5);
    QPainterPath hole;
    hole.addEllipse(QPointF(139.5, 153.5), 3.5, 2.8);
    return body.united(handle.subtracted(hole));
}

QPainterPath cupAndSaucer() {
    QPainterPath saucer;
    saucer.addRoundedRect(QRectF(104, 172, 46, 6), 3, 3);
    return cup().united(saucer).simplified();
}

QPainterPath zed(qreal left, qreal top, qreal size) {
    QPainterPath line;
    line.moveTo(left, top);
    line.lineTo(left + size, top);
    line.lineTo(left, top + size);
    line.lineTo(left + size, top + size);
    return strokeOf(line, std::max(2.0, size / 3.5));
}

QPainterPath moonWithSleepMarks() {
    QPainterPath moon;
    moon.addEllipse(QPointF(122, 163), 16, 16);
    QPainterPath bite;
    bite.addEllipse(QPointF(131, 154), 13, 13);
    QPainterPath result = moon.subtracted(bite);
    result = result.united(zed(135, 150, 9)).united(zed(143, 139, 6.5)).united(zed(133, 136, 5));
    return result.simplified();
}

QPainterPath leaf() {
    QPainterPath body;
    body.moveTo(111, 174);
    body.cubicTo(105, 152, 124, 139, 149, 139);
    body.cubicTo(150, 163, 134, 178, 111, 174);
    body.closeSubpath();
    QPainterPath vein;
    vein.moveTo(115, 170);
    vein.quadTo(126, 157, 142, 146);
    QPainterPath stem;
    stem.moveTo(106, 179);
    stem.lineTo(116, 169);
    return body.subtracted(strokeOf(vein, 2)).united(strokeOf(stem, 3.5)).simplified();
}

QPainterPath figureCoolingDown() {
    QPainterPath head;
    head.addEllipse(QPointF(129, 141.5), 5.5, 5.5);
    QPainterPath limbs;
    limbs.moveTo(128, 150); // torso
    limbs.lineTo(125, 164);
    limbs.moveTo(127.5, 152); // raised arm
    limbs.lineTo(136, 146);
    limbs.lineTo(141, 139);
    limbs.moveTo(127.5, 152); // lowered arm
    limbs.lineTo(118, 158);
    limbs.moveTo(125, 164); // standing leg
    limbs.lineTo(120, 178);
    limbs.moveTo(125, 164); // leg held back
    limbs.lineTo(136, 170);
    limbs.lineTo(143, 177);
    return head.united(strokeOf(limbs, 5)).simplified();
}

QPainterPath sparkles() {
    return fourPointStar(QPointF(123, 164), 16)
        .united(fourPointStar(QPointF(141, 144), 7))
        .united(fourPointStar(QPointF(144, 174), 5))
        .simplified();
}

// The pixels per area unit the painter draws at, so shadows are rasterised sharp enough.
qreal deviceScale(const QPainter &painter) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform &world = painter.worldTransform();
    return ratio * std::max(1.0, std::sqrt(std::abs(world.determinant())));
}

void paintProp(QPainter &painter, const CompanionProp &prop) {
    const QPainterPath shape = prop.transform.map(prop.shape);
    if (prop.shadow) {
        QColor shadowColor = Qt::black;
        shadowColor.setAlphaF(0.25f * prop.color.alphaF());
        const Shadow shadow = dropShadow(shape, shadowColor, 5, QPointF(0, 0), deviceScale(painter));
        painter.drawImage(shadow.origin, shadow.image);
    }
    painter.setBrush(prop.color);
    painter.drawPath(shape);
}

// Upper arm and forearm of equal length that stretch, cartoon-like, when the hand is out of reach; the elbow
// bends away from the body (or toward it).
QPainterPath armLine(QPointF shoulder, QPointF hand, bool leftArm, bool elbowOut) {
    const QPointF along = hand - shoulder;
    const qreal distance = std::hypot(along.x(), along.y());
    QPainterPath line;
    line.moveTo(shoulder);
    if (distance < 1e-6) {
        return line;
    }
    const QPointF unit = along / distance;
    QPointF normal(-unit.y(), unit.x());
    const qreal outward = (leftArm ? -normal.x() : normal.x()) + 0.01 * normal.y();
    if ((outward < 0) == elbowOut) {
        normal = -normal;
    }
    const qreal segment = std::max(armSegment, distance / 2 + 2);
    const qreal bend = std::sqrt(segment * segment - distance * distance / 4);
    line.lineTo(shoulder + along / 2 + normal * bend);
    line.lineTo(hand);
    return line;
}

void paintSleeve(QPainter &painter, QPointF shoulder, const CompanionArm &arm, bool leftArm) {
    painter.setBrush(companionSleeve);
    painter.drawPath(strokeOf(armLine(shoulder, arm.hand, leftArm, arm.elbowOut), sleeveWidth));
}

void paintEyes(QPainter &painter, const CompanionPose &pose) {
    const auto centres = rowCentres(2, 7, 9, 28, 0, -35);
    if (pose.eyesOpen >= 0.999) {
        fillCircleRow(painter, 2, 7, 9, 28, 0, -35, eyeColor);
        return;
    }
    for (const QPointF &centre : centres) {
        if (pose.eyesOpen > 0.3) {
            painter.setBrush(eyeColor);
            painter.drawEllipse(centre, 3.5, 3.5 * pose.eyesOpen);
        } else {
            // Closed: a lid curving down, a little fuller as the eye closes.
            QPainterPath lid;
            lid.moveTo(centre.x() - 4.2, centre.y() - 0.5);
            lid.quadTo(centre.x(), centre.y() + 3.2 - pose.eyesOpen * 3, centre.x() + 4.2, centre.y() - 0.5);
            painter.setBrush(eyeColor);
            painter.drawPath(strokeOf(lid, 1.9));
        }
    }
}

void paintEyeMask(QPainter &painter, qreal down) {
    const qreal y = 42 + 18 * std::clamp(down, 0.0, 1.0);
    painter.setBrush(maskStrap);
    painter.drawRoundedRect(QRectF(14, y - 3.5, 132, 5), 2.5, 2.5);
    QPainterPath mask;
    mask.addEllipse(QPointF(65, y), 15, 10);
    mask.addEllipse(QPointF(95, y), 15, 10);
    QPainterPath bridge;
    bridge.addRoundedRect(QRectF(63, y - 8, 34, 12), 5, 5);
    painter.setBrush(companionPropPink);
    painter.drawPath(mask.united(bridge).simplified());
    // Closed eyes embroidered on the mask.
    painter.setBrush(maskStrap);
    for (const qreal x : {65.0, 95.0}) {
        QPainterPath lid;
        lid.moveTo(x - 5, y);
        lid.quadTo(x, y + 4, x + 5, y);
        painter.drawPath(strokeOf(lid, 1.6));
    }
}

void paintMouth(QPainter &painter, const CompanionPose &pose) {
    painter.setBrush(mouthColor);
    if (pose.mouthOpen > 0.001) {
        const qreal m = std::min(pose.mouthOpen, 1.0);
        painter.drawEllipse(QPointF(80, 83 + 2.5 * m), 5.5 - 1.5 * m, 1.5 + 5 * m);
    } else if (pose.smile > 0.001) {
        QPainterPath line;
        line.moveTo(75.5, 82.5);
        line.quadTo(80, 82.5 + 4 * pose.smile, 84.5, 82.5);
        painter.drawPath(strokeOf(line, 3));
    } else {
        painter.drawRoundedRect(centred(11, 3, 0, -12), 1.5, 1.5);
    }
}

void paintHeadLayers(QPainter &painter, const CompanionPose &pose, bool withCheeks) {
    painter.setBrush(companionSkin);
    painter.drawEllipse(centred(88, 100, 0, -28)); // face
    painter.setBrush(companionDark);
    painter.drawEllipse(centred(35, 105, -49, -18)); // locks
    painter.drawEllipse(centred(35, 105, 49, -18));
    fillCircleRow(painter, 5, 17, 17, 11, 0, -78, Qt::white); // dot band
    paintEyes(painter, pose);
    if (pose.eyeMask) {
        paintEyeMask(painter, *pose.eyeMask);
    }
    if (withCheeks) {
        QColor pink = QColor::fromRgbF(1.0f, 0.176f, 0.333f);
        pink.setAlphaF(0.43f);
        fillCircleRow(painter, 2, 14, 8, 62, 0, -17, pink);
    }
    paintMouth(painter, pose);
}

} // namespace

QPainterPath companionGlyph(CompanionGlyph glyph) {
    switch (glyph) {
    case CompanionGlyph::cupAndSaucer:
        return cupAndSaucer();
    case CompanionGlyph::moonWithSleepMarks:
        return moonWithSleepMarks();
    case CompanionGlyph::leaf:
        return leaf();
    case CompanionGlyph::figureCoolingDown:
        return figureCoolingDown();
    case CompanionGlyph::sparkles:
        return sparkles();
    }
    return sparkles();
}

QPainterPath companionCup() {
    // The card's cup without its saucer, gripped at the middle of its body.
    return QTransform::fromTranslate(-122, -157).map(cup()).simplified();
}

QPainterPath companionApple(qreal bitten) {
    QPainterPath apple;
    apple.moveTo(0, -9);
    apple.cubicTo(6, -14, 14, -10, 13, 0);
    apple.cubicTo(12, 9, 6, 14, 0, 11);
    apple.cubicTo(-6, 14, -12, 9, -13, 0);
    apple.cubicTo(-14, -10, -6, -14, 0, -9);
    apple.closeSubpath();
    QPainterPath stem;
    stem.moveTo(0, -8);
    stem.quadTo(0.5, -13, 2.5, -16);
    apple = apple.united(strokeOf(stem, 2.2));
    if (bitten > 0.001) {
        // The bite grows in from the upper right edge.
        QPainterPath bite;
        const qreal r = 4.5 * std::min(bitten, 1.0);
        bite.addEllipse(QPointF(13.5, -5), r + 1.5, r + 1.5);
        bite.addEllipse(QPointF(14.5, 3), r, r);
        apple = apple.subtracted(bite);
    }
    return apple.simplified();
}

QPainterPath companionAppleLeaf() {
    QPainterPath leafShape;
    leafShape.moveTo(2, -12);
    leafShape.cubicTo(5, -19, 11, -20, 14, -18);
    leafShape.cubicTo(11, -12, 6, -11, 2, -12);
    leafShape.closeSubpath();
    return leafShape;
}

QPainterPath companionSleepMark() {
    return zed(-4.5, -4.5, 9).simplified();
}

CompanionPose cardPose(CompanionGlyph glyph, const QColor &glyphColor) {
    CompanionPose pose;
    pose.props.push_back(CompanionProp{companionGlyph(glyph), glyphColor, QTransform(), true, true});
    return pose;
}

void paintCompanionFigure(QPainter &painter, const CompanionPose &pose) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QTransform body;
    body.translate(pose.offset.x(), pose.offset.y());
    body.translate(foot.x(), foot.y());
    body.rotate(pose.lean);
    body.translate(-foot.x(), -foot.y());
    const QTransform base = painter.worldTransform();
    QTransform chest = body;
    if (pose.breath != 0) {
        chest.translate(foot.x(), foot.y());
        chest.scale(1, 1 + 0.012 * pose.breath);
        chest.translate(-foot.x(), -foot.y());
    }
    QTransform head = body;
    head.translate(pose.headShift.x(), pose.headShift.y() - 1.8 * pose.breath);
    head.translate(neck.x(), neck.y());
    head.rotate(pose.headTilt);
    head.translate(-neck.x(), -neck.y());

    painter.setWorldTransform(head * base);
    painter.setBrush(companionDark);
    painter.drawEllipse(centred(118, 126, 0, -25)); // back hair

    painter.setWorldTransform(chest * base);
    QPainterPath dress;
    dress.moveTo(24, 190);
    dress.quadTo(80, 70, 136, 190);
    dress.closeSubpath();
    painter.drawPath(dress);
    QColor panel = Qt::white;
    panel.setAlphaF(0.94f);
    painter.setBrush(panel);
    painter.drawEllipse(centred(64, 84, 0, 66)); // front panel

    painter.setWorldTransform(body * base);
    for (const CompanionProp &prop : pose.props) {
        if (!prop.inFront) {
            paintProp(painter, prop);
        }
    }

    painter.setWorldTransform(head * base);
    paintHeadLayers(painter, pose, true);

    painter.setWorldTransform(body * base);
    if (pose.leftArm) {
        paintSleeve(painter, companionLeftShoulder, *pose.leftArm, true);
    }
    if (pose.rightArm) {
        paintSleeve(painter, companionRightShoulder, *pose.rightArm, false);
    }
    for (const CompanionProp &prop : pose.props) {
        if (prop.inFront) {
            paintProp(painter, prop);
        }
    }
    painter.setBrush(companionSkin);
    for (const auto &arm : {pose.leftArm, pose.rightArm}) {
        if (arm) {
            painter.drawEllipse(arm->hand, handRadius, handRadius);
        }
    }
    painter.restore();
}

void paintCompanionHead(QPainter &painter, bool withCheeks) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(companionDark);
    painter.drawEllipse(centred(118, 126, 0, -25)); // back hair
    paintHeadLayers(painter, CompanionPose(), withCheeks);
    painter.restore();
}
