/*
 * Turns one SVG drawing and a RigPose into a painted figure. Loading takes three things from the
 * same text: a renderer for the parts, the colours named in its style rules, and the pivot points
 * that parts turn about. For a pose, bones() chains pivots and pose values into transforms, root
 * first, then torso, head and arms, and paint() draws the parts with them from back to front. The
 * bones are worked out afresh on each call and not stored, so painting leaves the rig unchanged.
 * The shadow and the dust have calls of their own that do not use bones().
 */
#include "presentation/render/CompanionRig.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cmath>

namespace {

constexpr qreal degreesPerRadian = 57.29577951308232;

QTransform translation(QPointF by) {
    return QTransform::fromTranslate(by.x(), by.y());
}

// m applied about the point p.
QTransform about(QPointF p, const QTransform &m) {
    // A QTransform product works from left to right: p goes to the origin, m acts there, and p
    // goes back. The longer products below read the same way, with a part's own motion first and
    // its parent bone last.
    return translation(-p) * m * translation(p);
}

QTransform rotation(qreal degrees) {
    return QTransform().rotate(degrees);
}

// In degrees from -180 to 180, with y growing downward: (1, 0) gives 0 and (0, 1) gives 90, so
// positive angles run clockwise on screen, as they do in turned() and QTransform::rotate.
qreal angleOf(QPointF v) {
    return std::atan2(v.y(), v.x()) * degreesPerRadian;
}

// A quadratic Bezier curve from a at t = 0 to b at t = 1. It is pulled toward c but does not
// normally pass through it, which is why drawArm works out c from the elbow.
QPointF arc(QPointF a, QPointF c, QPointF b, qreal t) {
    const qreal u = 1 - t;
    return a * (u * u) + c * (2 * u * t) + b * (t * t);
}

qreal lengthOf(QPointF v) {
    return std::hypot(v.x(), v.y());
}

QPointF turned(QPointF v, qreal degrees) {
    const qreal r = degrees / degreesPerRadian;
    return QPointF(v.x() * std::cos(r) - v.y() * std::sin(r), v.x() * std::sin(r) + v.y() * std::cos(r));
}

} // namespace

// The transforms take a part from where the SVG has it to where the pose puts it, parents
// included. An arm's points are different: they are still in torso units and need the torso
// transform applied, while its hand transform already contains it.
struct CompanionRig::Bones {
    QTransform root, skirt, torso, head, features, eyes, browLeft, browRight, mask, lockLeft, lockRight, headdress, apron,
        bow, ahoge, puffLeft, puffRight;
    struct Arm {
        QPointF shoulder, elbow, wrist; // torso units
        QTransform hand;
        QPointF grip; // torso units
        qreal raised = 0; // degrees the upper arm turned from how it hangs
    } left, right;
};

QByteArray companionArtForRendering(const QByteArray &svg) {
    // The layers an illustrator keeps hidden (other expressions, props, pivots) are parts like any other here.
    QByteArray shown = svg;
    // Qt's renderer skips elements with display:none, so they are switched on here and paint()
    // picks the parts to draw by id. Only this exact spelling, without a space, is replaced.
    shown.replace("display:none", "display:inline");
    return shown;
}

// Returns null and fills *error at the first failure; on success *error is left as it was. The
// error pointer must not be null, since each failure writes through it.
std::unique_ptr<CompanionRig> CompanionRig::load(const QString &path, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return nullptr;
    }
    const QByteArray art = companionArtForRendering(file.readAll());
    std::unique_ptr<CompanionRig> rig(new CompanionRig);
    rig->svg = std::make_unique<QSvgRenderer>(art);
    if (!rig->svg->isValid()) {
        *error = QStringLiteral("%1 is not an SVG file Qt can draw").arg(path);
        return nullptr;
    }
    rig->svg->setAspectRatioMode(Qt::KeepAspectRatio);
    // Takes a class name and the first six-digit fill or stroke colour in its braces: ".skin-line
    // { stroke: #aabbcc }" gives "skin-line" with #aabbcc. Names with digits or capitals do not
    // match in full, and short colours such as #abc are not picked up.
    static const QRegularExpression rule(
        QStringLiteral(R"(\.([a-z-]+)\s*\{[^}]*?(fill|stroke):\s*(#[0-9a-fA-F]{6}))"));
    const QString text = QString::fromUtf8(art);
    for (auto match = rule.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        rig->colours.append({m.captured(1), QColor(m.captured(3))});
    }
    QXmlStreamReader xml(art);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QString id = xml.attributes().value(QLatin1String("id")).toString();
        if (id.startsWith(QLatin1String("pivot-"))) {
            // boundsOnElement leaves out the transforms of the parent groups, so the centre is
            // mapped through transformForElement to bring it into the coordinates of the whole
            // drawing. The key drops the six characters of "pivot-".
            const QPointF centre = rig->svg->boundsOnElement(id).center();
            rig->pivots.insert(id.mid(6), rig->svg->transformForElement(id).map(centre));
        }
    }
    // The loop also ends when the XML is malformed, because atEnd() is true after an error, so
    // only this check tells a full read from a broken one.
    if (xml.hasError()) {
        *error = QStringLiteral("%1: %2 at line %3").arg(path, xml.errorString()).arg(xml.lineNumber());
        return nullptr;
    }
    static const char *const needed[] = {"root",        "waist",   "neck",       "side-lock-l", "side-lock-r",
                                         "headdress",   "bow",     "apron",      "mouth",       "shoulder-l",
                                         "elbow-l",     "wrist-l", "grip-l",     "shoulder-r",  "elbow-r",
                                         "wrist-r",     "grip-r",  "brow-l",     "brow-r"};
    // A missing pivot would read as (0, 0), and its part would swing about the corner of the
    // drawing, so a drawing that lacks one of these is refused at load.
    for (const char *name : needed) {
        if (!rig->pivots.contains(QLatin1String(name))) {
            *error = QStringLiteral("%1 has no pivot \"pivot-%2\"").arg(path, QLatin1String(name));
            return nullptr;
        }
    }
    return rig;
}

// Defined here, where QSvgRenderer is a complete type, as destroying a unique_ptr to it requires.
CompanionRig::~CompanionRig() = default;

// An unknown name gives (0, 0), not an error.
QPointF CompanionRig::pivot(const QString &name) const {
    return pivots.value(name);
}

// Draws the part where the SVG has it, with no pose applied; the caller's painter transform still
// places and scales it.
void CompanionRig::paintPart(QPainter &painter, const QString &id) const {
    painter.setRenderHint(QPainter::Antialiasing);
    drawPart(painter, id, QTransform());
}

bool CompanionRig::hasPart(const QString &id) const {
    return svg->elementExists(id);
}

// Parents must be computed before the bones that multiply by them: root, then skirt and torso,
// then head, then features and eyes.
CompanionRig::Bones CompanionRig::bones(const RigPose &pose) const {
    Bones b;
    const qreal height = pose.squash;
    // Width makes up for height so that she seems to keep her volume: a squash of 0.81 makes her
    // 0.81 as tall and 1 / 0.9 = 1.11 times as wide. The squash must be above zero.
    const qreal width = 1 / std::sqrt(pose.squash);
    // A lean bends her from the feet up, most of it in the skirt, the rest in the waist and the neck.
    // The hips shift against the lean, so she bends in a curve instead of tipping over like a board.
    b.root = about(pivot(QStringLiteral("root")),
                   QTransform::fromScale(width * pose.grow, height * pose.grow) * rotation(0.55 * pose.lean)) *
             translation(pose.offset + QPointF(-1.2 * pose.lean, 0));
    // The flare widens the skirt from the waist and shortens it a little: 0.2 gives 1.2 times the
    // width and 0.95 of the height.
    b.skirt = about(pivot(QStringLiteral("waist")),
                    QTransform::fromScale(1 + pose.skirtFlare, 1 - 0.25 * pose.skirtFlare)) *
              b.root;
    // The shares of the lean add up along the chain, 0.55 in the root, 0.3 here and 0.15 in the
    // neck. A lean of 10 turns the skirt by 5.5 degrees, the torso by 8.5 and the head by 10.
    b.torso = about(pivot(QStringLiteral("waist")),
                    rotation(pose.bend + 0.3 * pose.lean) * QTransform::fromScale(1, 1 + 0.03 * pose.breath)) *
              b.root;
    // The head keeps a little of the squash and stretch, and the eyes none: a face that deforms reads as a
    // picture being scaled, not as a body that bends.
    const qreal headWidth = std::pow(width, -0.85), headHeight = std::pow(height, -0.85);
    // The head inherits the root's scale, so the power of -0.85 leaves about the power 0.15 of it:
    // at a squash of 0.81 the head is still about 0.97 as tall. The eyes take off that last 0.15
    // below. Changing one exponent means changing the other.
    b.head = about(pivot(QStringLiteral("neck")),
                   QTransform::fromScale(headWidth, headHeight) * rotation(pose.headTilt + 0.15 * pose.lean)) *
             translation(pose.headShift + QPointF(0, -1.6 * pose.breath)) * b.torso;
    b.features = translation(QPointF(0, -7.5 * pose.headBack)) * b.head;
    b.eyes = about(pivot(QStringLiteral("features")),
                   QTransform::fromScale(std::pow(width, -0.15), std::pow(height, -0.15))) *
             translation(pose.look) * b.features;
    b.ahoge = about(pivot(QStringLiteral("ahoge")), rotation(pose.ahogeSwing)) * b.head;
    const QPointF lift(0, -pose.browLift);
    b.browLeft = about(pivot(QStringLiteral("brow-l")), rotation(-pose.browTilt)) * translation(lift) * b.features;
    b.browRight = about(pivot(QStringLiteral("brow-r")), rotation(pose.browTilt)) * translation(lift) * b.features;
    // At mask 1 the mask sits where it was drawn, and at 0 it is a full maskTravel above that,
    // moving with the head.
    b.mask = translation(QPointF(0, -maskTravel * (1 - pose.mask))) * b.head;
    // Swing turns both locks the same way, while flare turns them in opposite ways, the left one's
    // lower end toward smaller x and the right one's toward larger x.
    b.lockLeft = about(pivot(QStringLiteral("side-lock-l")), rotation(pose.lockSwing + pose.lockFlare)) * b.head;
    b.lockRight = about(pivot(QStringLiteral("side-lock-r")), rotation(pose.lockSwing - pose.lockFlare)) * b.head;
    b.headdress = about(pivot(QStringLiteral("headdress")), rotation(pose.headdressSwing)) * b.head;
    b.apron = about(pivot(QStringLiteral("apron")), rotation(pose.apronSwing)) * b.skirt;
    b.bow = about(pivot(QStringLiteral("bow")), rotation(pose.bowSwing)) * b.torso;

    // Two-bone reach in torso units: the pose says where the grip must be, and the wrist and elbow
    // follow from it. The segment lengths come from the pivots as drawn.
    auto reach = [&](const RigArm &arm, const QString &side, bool left) {
        const QPointF shoulder0 = pivot(QStringLiteral("shoulder-") + side);
        const QPointF elbow0 = pivot(QStringLiteral("elbow-") + side);
        const QPointF wrist0 = pivot(QStringLiteral("wrist-") + side);
        const QPointF grip0 = pivot(QStringLiteral("grip-") + side);
        const qreal upper = lengthOf(elbow0 - shoulder0);
        const qreal lower = lengthOf(wrist0 - elbow0);
        const qreal restForearm = angleOf(wrist0 - elbow0);
        // The hand turns with the forearm; the wrist is where the grip, so turned, wants it.
        qreal handTurn = arm.handAngle;
        QPointF wrist, elbow;
        // The wrist depends on how the hand is turned, the hand turns with the forearm, and the
        // forearm depends on the wrist. There is no direct solution here, so each pass starts from
        // the turn found by the one before.
        for (int pass = 0; pass < 4; ++pass) {
            wrist = arm.grip - turned(grip0 - wrist0, handTurn);
            const QPointF toWrist = wrist - shoulder0;
            const qreal distance = lengthOf(toWrist);
            if (distance >= upper + lower - 1e-6) {
                // Out of reach, the arm goes straight and both segments stretch alike: with
                // lengths 30 and 40 and a wrist 84 away, the elbow is 36 from the shoulder,
                // leaving 48 for the forearm.
                elbow = shoulder0 + toWrist * (upper / (upper + lower));
            } else {
                // A wrist too close to the shoulder cannot form a triangle with these lengths, so
                // the distance is held just above their difference.
                const qreal reachable = std::max(distance, std::abs(upper - lower) + 1e-3);
                // The law of cosines gives the angle at the shoulder: lengths 30 and 40 with the
                // wrist 50 away give (900 + 2500 - 1600) / 3000 = 0.6, about 53 degrees. The clamp
                // keeps rounding from pushing acos out of its range.
                const qreal cosine =
                    std::clamp((upper * upper + reachable * reachable - lower * lower) / (2 * upper * reachable),
                               -1.0, 1.0);
                const qreal bendDegrees = std::acos(cosine) * degreesPerRadian;
                // Two elbow positions fit, one on each side of the line to the wrist. For a
                // hanging arm a positive turn moves the elbow toward smaller x, so the same
                // elbowOut needs opposite signs for the two arms.
                const bool clockwise = left == arm.elbowOut;
                elbow = shoulder0 + turned(toWrist / std::max(distance, 1e-6) * upper,
                                           clockwise ? bendDegrees : -bendDegrees);
            }
            // The hand keeps its drawn angle to the forearm, plus handAngle.
            handTurn = angleOf(wrist - elbow) - restForearm + arm.handAngle;
        }
        // An elbow given by the pose replaces only the solved elbow. The wrist and the hand's turn
        // stay as solved; the drawn tube and the raised angle follow the new elbow.
        if (arm.elbow) {
            elbow = *arm.elbow;
        }
        Bones::Arm out;
        out.shoulder = shoulder0;
        out.elbow = elbow;
        out.wrist = wrist;
        out.hand = about(wrist0, rotation(handTurn)) * translation(wrist - wrist0) * b.torso;
        out.grip = arm.grip;
        qreal raised = angleOf(elbow - shoulder0) - angleOf(elbow0 - shoulder0);
        // Brings the difference into -180 to 180, so that 340 becomes -20 and the sleeve takes the
        // short way round.
        raised = std::remainder(raised, 360.0);
        out.raised = raised;
        return out;
    };
    b.left = reach(pose.left, QStringLiteral("l"), true);
    b.right = reach(pose.right, QStringLiteral("r"), false);
    // The puff sleeves ride up a little with a raised arm.
    b.puffLeft = about(pivot(QStringLiteral("shoulder-l")), rotation(0.3 * b.left.raised)) * b.torso;
    b.puffRight = about(pivot(QStringLiteral("shoulder-r")), rotation(0.3 * b.right.raised)) * b.torso;
    return b;
}

// Gives a point of the face, such as one a hand should touch, in the units of RigArm::grip. The
// arms of the pose do not affect the result, so it can be asked for before they are set.
QPointF CompanionRig::headPointInTorso(const RigPose &pose, QPointF point) const {
    const Bones b = bones(pose);
    return (b.features * b.torso.inverted()).map(point);
}

// Finds the grip that puts one pivot of a prop on the target, for a prop with no shift. With an
// offset of (0, -10), scale 2 and angle 90, the turned offset is (20, 0), so the grip lies 20 left
// of the target.
QPointF CompanionRig::gripFor(const RigProp &prop, const QString &point, QPointF target) const {
    const QPointF offset = pivot(point) - pivot(prop.grip);
    return target - turned(offset * prop.scale, prop.angle);
}

// The first rule with the name wins. An unknown name gives magenta, which shows up at once in a
// picture.
QColor CompanionRig::colour(const QString &name) const {
    for (const auto &[key, value] : colours) {
        if (key == name) {
            return value;
        }
    }
    return Qt::magenta;
}

// An arm is a tube from the shoulder through the elbow to the wrist, thinner toward the wrist, in the skin's
// colours: one shape, so a bent arm has no joint to show, and a long reach (a stretch overhead) only draws it longer.
void CompanionRig::drawArm(QPainter &painter, const QTransform &torso, QPointF shoulder, QPointF elbow,
                           QPointF wrist) const {
    constexpr qreal shoulderWidth = 12, wristWidth = 8.8;
    // Chosen so that the curve passes through the elbow at t = 0.5. Shoulder (0, 0), elbow (10,
    // 20) and wrist (0, 40) give the control point (20, 20), and the middle of the curve is (10,
    // 20) again.
    const QPointF control = elbow * 2 - (shoulder + wrist) / 2;
    auto at = [&](qreal t) { return arc(shoulder, control, wrist, t); };
    constexpr int steps = 18;
    QPolygonF left, right;
    for (int i = 0; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        const QPointF tangent = at(std::min(1.0, t + 0.01)) - at(std::max(0.0, t - 0.01));
        const qreal length = std::max(lengthOf(tangent), 1e-6);
        const QPointF normal(-tangent.y() / length, tangent.x() / length);
        const qreal half = (shoulderWidth + (wristWidth - shoulderWidth) * t) / 2;
        left << at(t) + normal * half;
        // Appending one side and prepending the other makes the joined list run down the arm and
        // back up, an outline that does not cross itself at the ends.
        right.prepend(at(t) - normal * half);
    }
    QPainterPath tube;
    tube.addPolygon(left + right);
    tube.closeSubpath();
    tube.addEllipse(wrist, wristWidth / 2, wristWidth / 2);
    // Merges the tube and the round wrist end into one outline; otherwise the stroke would also
    // draw their edges inside the arm.
    tube = tube.simplified();
    const QTransform base = painter.worldTransform();
    painter.setWorldTransform(torso * base);
    painter.setPen(QPen(colour(QStringLiteral("skin-line")), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(colour(QStringLiteral("skin")));
    painter.drawPath(tube);
    // A white cuff at the wrist, where the hand is put on.
    const QPointF along = wrist - at(0.92);
    const qreal length = std::max(lengthOf(along), 1e-6);
    const QPointF axis = along / length, across(-axis.y(), axis.x());
    const QPointF centre = wrist - axis * 2.2;
    QPolygonF cuff;
    cuff << centre + across * (wristWidth / 2 + 1.4) - axis * 1.9 << centre + across * (wristWidth / 2 + 1.4) + axis * 1.9
         << centre - across * (wristWidth / 2 + 1.4) + axis * 1.9 << centre - across * (wristWidth / 2 + 1.4) - axis * 1.9;
    painter.setPen(QPen(colour(QStringLiteral("white-line")), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(colour(QStringLiteral("white")));
    painter.drawPolygon(cuff);
    painter.setWorldTransform(base);
}

void CompanionRig::drawPart(QPainter &painter, const QString &id, const QTransform &bone, qreal opacity) const {
    // An id the drawing lacks is skipped without an error, so a misspelt part simply does not
    // appear.
    if (opacity <= 0 || !svg->elementExists(id)) {
        return;
    }
    const QTransform base = painter.worldTransform();
    // Parent groups in the SVG come first, then the bone, then whatever transform the caller had
    // set.
    painter.setWorldTransform(svg->transformForElement(id) * bone * base);
    // This replaces the painter's opacity instead of multiplying it, and it is 1 afterwards, so a
    // fade set on the painter beforehand has no effect on the parts.
    painter.setOpacity(opacity);
    svg->render(&painter, id, svg->boundsOnElement(id));
    painter.setOpacity(1);
    painter.setWorldTransform(base);
}

void CompanionRig::paint(QPainter &painter, const RigPose &pose) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Bones b = bones(pose);
    auto propTransform = [&](const RigProp &prop) {
        // The prop's grip pivot goes to the origin, so scale and angle act about the held point.
        // The shift is added before them and is therefore in the prop's own units.
        const QTransform placed = translation(prop.shift - pivot(prop.grip)) *
                                  QTransform::fromScale(prop.scale, prop.scale) *
                                  rotation(prop.angle);
        switch (prop.attach) {
        case RigProp::Attach::hand:
            // Only the grip's position is used, not the hand's turn: the prop keeps its own angle
            // when the wrist rotates.
            return placed * translation((prop.side == Side::left ? b.left : b.right).grip) * b.torso;
        case RigProp::Attach::torso:
            return placed * translation(prop.at) * b.torso;
        case RigProp::Attach::head:
            return placed * translation(prop.at) * b.head;
        case RigProp::Attach::figure:
            break;
        }
        return placed * translation(prop.at) * b.root;
    };
    auto drawProps = [&](bool inHand, Side side, bool behind) {
        for (const RigProp &prop : pose.props) {
            const bool held = prop.attach == RigProp::Attach::hand;
            // Side and layer matter only for held props. Those with overArm are left out here
            // because drawArms draws them itself, between the arm and the hand.
            if (held == inHand && (!held || (prop.side == side && prop.behindHand == behind && !prop.overArm))) {
                drawPart(painter, prop.id, propTransform(prop), prop.opacity);
            }
        }
    };

    const auto drawArms = [&] {
        for (const auto &[side, arm, suffix] :
             {std::tuple{Side::left, &b.left, "l"}, std::tuple{Side::right, &b.right, "r"}}) {
            const RigArm &posed = side == Side::left ? pose.left : pose.right;
            // A held prop lies behind the arm that holds it, the fingers and thumb over it; one held up in front of
            // her lies over the arm and under the hand.
            drawProps(true, side, true);
            drawArm(painter, b.torso, arm->shoulder, arm->elbow, arm->wrist);
            for (const RigProp &prop : pose.props) {
                if (prop.attach == RigProp::Attach::hand && prop.side == side && prop.overArm) {
                    drawPart(painter, prop.id, propTransform(prop), prop.opacity);
                }
            }
            // The sleeve comes after the arm, over the shoulder end of the tube.
            drawPart(painter, QStringLiteral("puff-") + QLatin1String(suffix),
                     side == Side::left ? b.puffLeft : b.puffRight);
            drawPart(painter,
                     (posed.holding ? QStringLiteral("hand-hold-") : QStringLiteral("hand-open-")) +
                         QLatin1String(suffix),
                     arm->hand);
            drawProps(true, side, false);
        }
    };
    const auto drawHead = [&] {
        drawPart(painter, QStringLiteral("face"), b.head);
        drawPart(painter, QStringLiteral("cheeks"), b.features);
        if (pose.puffedCheeks) {
            drawPart(painter, QStringLiteral("cheeks-puff"), b.features);
        }

        // A cheek full of apple: its bulge stays inside the hair at her face's side.
        if (pose.puffedCheek) {
            drawPart(painter, *pose.puffedCheek == Side::left ? QStringLiteral("cheek-puff-l")
                                                               : QStringLiteral("cheek-puff-r"),
                     b.features);
        }
        drawPart(painter, pose.eyes, b.eyes);
        drawPart(painter, pose.mouth, b.features);
        drawPart(painter, QStringLiteral("bangs"), b.head);
        drawPart(painter, QStringLiteral("brow-l"), b.browLeft);
        drawPart(painter, QStringLiteral("brow-r"), b.browRight);
        // The mask covers the mouth, bangs and brows but goes under the side locks. At -0.5 and
        // below, one and a half times maskTravel up, it is not drawn.
        if (pose.mask > -0.5) {
            drawPart(painter, QStringLiteral("mask"), b.mask);
        }
        drawPart(painter, QStringLiteral("side-lock-l"), b.lockLeft);
        drawPart(painter, QStringLiteral("side-lock-r"), b.lockRight);
        drawPart(painter, QStringLiteral("headdress"), b.headdress);
    };
    if (pose.belowFloorHidden) {
        painter.save();
        // In SVG units the clip ends 2 below the root pivot, so whatever the pose moves lower than
        // that is cut off.
        painter.setClipRect(QRectF(-1000, -1000, 3000, 1000 + pivot(QStringLiteral("root")).y() + 2));
    }
    drawPart(painter, QStringLiteral("ahoge"), b.ahoge);
    drawPart(painter, QStringLiteral("hair-back"), b.head);
    if (pose.headOnly) {
        drawHead();
        return;
    }
    drawPart(painter, QStringLiteral("shoe-l"), b.root);
    drawPart(painter, QStringLiteral("shoe-r"), b.root);
    drawPart(painter, QStringLiteral("petticoat"), b.skirt);
    drawPart(painter, QStringLiteral("skirt"), b.skirt);
    drawPart(painter, QStringLiteral("apron"), b.apron);
    for (const char *id : {"torso", "bib", "waistband", "neck", "collar"}) {
        drawPart(painter, QLatin1String(id), b.torso);
    }
    drawPart(painter, QStringLiteral("bow"), b.bow);
    // The arms follow the head so that a hand raised to her face lies over it, and props that are
    // not held come last, over everything.
    drawHead();
    drawArms();
    drawProps(false, Side::right, false);
    if (pose.belowFloorHidden) {
        painter.restore();
    }
}

void CompanionRig::paintShadow(QPainter &painter, const RigPose &pose) const {
    // On the floor: it spreads with her squash, leans with her a little and is fainter while she is in the air.
    const QPointF feet = pivot(QStringLiteral("root"));
    const qreal width = pose.grow / std::sqrt(pose.squash);
    // A negative offset is upward. At 20 up, air is 0.5, the shadow has 0.8 of its width and its
    // opacity is 0.675; from 40 up it changes no further.
    const qreal air = std::clamp(-pose.offset.y() / 40, 0.0, 1.0);
    const qreal out = std::clamp(1 - pose.offset.y() / 268, 0.3, 1.0); // still partly below the floor
    // Only the sideways offset is passed on, so the shadow stays on the floor while she jumps.
    const QTransform placed = about(feet, QTransform::fromScale(width * (1 - 0.4 * air) * out, 1)) *
                              translation(QPointF(pose.offset.x() + 0.6 * pose.lean, 0));
    painter.setRenderHint(QPainter::Antialiasing);
    drawPart(painter, QStringLiteral("floor-shadow"), placed, 1 - 0.65 * air);
}

void CompanionRig::paintDust(QPainter &painter, const RigPose &pose) const {
    // Dust is the progress of one puff and shows only strictly between 0 and 1. Halfway, at 0.5,
    // it has its drawn width, has risen by 2 and is fully opaque; the sine fades it in and out.
    if (pose.dust <= 0 || pose.dust >= 1) {
        return;
    }
    const QPointF feet = pivot(QStringLiteral("root"));
    const qreal spread = 0.7 + 0.6 * pose.dust;
    const QTransform placed = about(feet, QTransform::fromScale(spread, 0.8 + 0.3 * pose.dust)) *
                              translation(QPointF(0, -4 * pose.dust));
    painter.setRenderHint(QPainter::Antialiasing);
    drawPart(painter, QStringLiteral("dust"), placed, std::sin(pose.dust * 3.14159265358979));
}
