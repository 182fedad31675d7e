#include "presentation/render/CompanionRig.h"

#include <QFile>
#include <QPainter>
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
    return translation(-p) * m * translation(p);
}

QTransform rotation(qreal degrees) {
    return QTransform().rotate(degrees);
}

qreal angleOf(QPointF v) {
    return std::atan2(v.y(), v.x()) * degreesPerRadian;
}

qreal lengthOf(QPointF v) {
    return std::hypot(v.x(), v.y());
}

QPointF turned(QPointF v, qreal degrees) {
    const qreal r = degrees / degreesPerRadian;
    return QPointF(v.x() * std::cos(r) - v.y() * std::sin(r), v.x() * std::sin(r) + v.y() * std::cos(r));
}

// Maps the drawn segment from → to onto the segment p → q: turned, and lengthened (thinner) where it must reach
// further than drawn; a shorter reach bends the elbow instead, so a segment never shrinks.
QTransform segment(QPointF from, QPointF to, QPointF p, QPointF q) {
    const qreal stretch = std::max<qreal>(1, lengthOf(q - p) / lengthOf(to - from));
    const qreal width = 1 / std::sqrt(stretch);
    return translation(-from) * rotation(-angleOf(to - from)) * QTransform::fromScale(stretch, width) *
           rotation(angleOf(q - p)) * translation(p);
}

} // namespace

struct CompanionRig::Bones {
    QTransform root, torso, head, features, eyes, browLeft, browRight, mask, lockLeft, lockRight, headdress, apron,
        bow;
    struct Arm {
        QTransform upper, lower, hand;
        QPointF grip; // torso units
    } left, right;
};

QByteArray companionArtForRendering(const QByteArray &svg) {
    // The layers an illustrator keeps hidden (other expressions, props, pivots) are parts like any other here.
    QByteArray shown = svg;
    shown.replace("display:none", "display:inline");
    return shown;
}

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
    QXmlStreamReader xml(art);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QString id = xml.attributes().value(QLatin1String("id")).toString();
        if (id.startsWith(QLatin1String("pivot-"))) {
            const QPointF centre = rig->svg->boundsOnElement(id).center();
            rig->pivots.insert(id.mid(6), rig->svg->transformForElement(id).map(centre));
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("%1: %2 at line %3").arg(path, xml.errorString()).arg(xml.lineNumber());
        return nullptr;
    }
    static const char *const needed[] = {"root",        "waist",   "neck",       "side-lock-l", "side-lock-r",
                                         "headdress",   "bow",     "apron",      "mouth",       "shoulder-l",
                                         "elbow-l",     "wrist-l", "grip-l",     "shoulder-r",  "elbow-r",
                                         "wrist-r",     "grip-r",  "brow-l",     "brow-r"};
    for (const char *name : needed) {
        if (!rig->pivots.contains(QLatin1String(name))) {
            *error = QStringLiteral("%1 has no pivot \"pivot-%2\"").arg(path, QLatin1String(name));
            return nullptr;
        }
    }
    return rig;
}

CompanionRig::~CompanionRig() = default;

QPointF CompanionRig::pivot(const QString &name) const {
    return pivots.value(name);
}

bool CompanionRig::hasPart(const QString &id) const {
    return svg->elementExists(id);
}

CompanionRig::Bones CompanionRig::bones(const RigPose &pose) const {
    Bones b;
    const qreal height = pose.grow * pose.squash;
    const qreal width = pose.grow / std::sqrt(pose.squash);
    b.root = about(pivot(QStringLiteral("root")), QTransform::fromScale(width, height) * rotation(pose.lean)) *
             translation(pose.offset);
    b.torso = about(pivot(QStringLiteral("waist")),
                    rotation(pose.bend) * QTransform::fromScale(1, 1 + 0.022 * pose.breath)) *
              b.root;
    b.head = about(pivot(QStringLiteral("neck")), rotation(pose.headTilt)) *
             translation(pose.headShift + QPointF(0, -1.2 * pose.breath)) * b.torso;
    b.features = translation(QPointF(0, -4.5 * pose.headBack)) * b.head;
    b.eyes = translation(pose.look) * b.features;
    const QPointF lift(0, -pose.browLift);
    b.browLeft = about(pivot(QStringLiteral("brow-l")), rotation(-pose.browTilt)) * translation(lift) * b.features;
    b.browRight = about(pivot(QStringLiteral("brow-r")), rotation(pose.browTilt)) * translation(lift) * b.features;
    b.mask = translation(QPointF(0, -36 * (1 - pose.mask))) * b.head;
    b.lockLeft = about(pivot(QStringLiteral("side-lock-l")), rotation(pose.lockSwing + pose.lockFlare)) * b.head;
    b.lockRight = about(pivot(QStringLiteral("side-lock-r")), rotation(pose.lockSwing - pose.lockFlare)) * b.head;
    b.headdress = about(pivot(QStringLiteral("headdress")), rotation(pose.headdressSwing)) * b.head;
    b.apron = about(pivot(QStringLiteral("apron")), rotation(pose.apronSwing)) * b.root;
    b.bow = about(pivot(QStringLiteral("bow")), rotation(pose.bowSwing)) * b.torso;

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
        for (int pass = 0; pass < 4; ++pass) {
            wrist = arm.grip - turned(grip0 - wrist0, handTurn);
            const QPointF toWrist = wrist - shoulder0;
            const qreal distance = lengthOf(toWrist);
            if (distance >= upper + lower - 1e-6) {
                elbow = shoulder0 + toWrist * (upper / (upper + lower));
            } else {
                const qreal reachable = std::max(distance, std::abs(upper - lower) + 1e-3);
                const qreal cosine =
                    std::clamp((upper * upper + reachable * reachable - lower * lower) / (2 * upper * reachable),
                               -1.0, 1.0);
                const qreal bendDegrees = std::acos(cosine) * degreesPerRadian;
                const bool clockwise = left == arm.elbowOut;
                elbow = shoulder0 + turned(toWrist / std::max(distance, 1e-6) * upper,
                                           clockwise ? bendDegrees : -bendDegrees);
            }
            handTurn = angleOf(wrist - elbow) - restForearm + arm.handAngle;
        }
        Bones::Arm out;
        out.upper = segment(shoulder0, elbow0, shoulder0, elbow) * b.torso;
        out.lower = segment(elbow0, wrist0, elbow, wrist) * b.torso;
        out.hand = about(wrist0, rotation(handTurn)) * translation(wrist - wrist0) * b.torso;
        out.grip = arm.grip;
        return out;
    };
    b.left = reach(pose.left, QStringLiteral("l"), true);
    b.right = reach(pose.right, QStringLiteral("r"), false);
    return b;
}

QPointF CompanionRig::headPointInTorso(const RigPose &pose, QPointF point) const {
    const Bones b = bones(pose);
    return (b.features * b.torso.inverted()).map(point);
}

QPointF CompanionRig::gripFor(const RigProp &prop, const QString &point, QPointF target) const {
    const QPointF offset = pivot(point) - pivot(prop.grip);
    return target - turned(offset * prop.scale, prop.angle);
}

void CompanionRig::drawPart(QPainter &painter, const QString &id, const QTransform &bone, qreal opacity) const {
    if (opacity <= 0 || !svg->elementExists(id)) {
        return;
    }
    const QTransform base = painter.worldTransform();
    painter.setWorldTransform(svg->transformForElement(id) * bone * base);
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
        const QTransform placed = translation(prop.shift - pivot(prop.grip)) *
                                  QTransform::fromScale(prop.scale, prop.scale) *
                                  rotation(prop.angle);
        switch (prop.attach) {
        case RigProp::Attach::hand:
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
            if (held == inHand && (!held || (prop.side == side && prop.behindHand == behind))) {
                drawPart(painter, prop.id, propTransform(prop), prop.opacity);
            }
        }
    };

    const auto drawArms = [&] {
        for (const auto &[side, arm, suffix] :
             {std::tuple{Side::left, &b.left, "l"}, std::tuple{Side::right, &b.right, "r"}}) {
            const RigArm &posed = side == Side::left ? pose.left : pose.right;
            drawPart(painter, QStringLiteral("arm-upper-") + QLatin1String(suffix), arm->upper);
            drawPart(painter, QStringLiteral("puff-") + QLatin1String(suffix), b.torso);
            drawPart(painter, QStringLiteral("arm-lower-") + QLatin1String(suffix), arm->lower);
            drawProps(true, side, true);
            drawPart(painter,
                     (posed.holding ? QStringLiteral("hand-hold-") : QStringLiteral("hand-open-")) +
                         QLatin1String(suffix),
                     arm->hand);
            drawProps(true, side, false);
        }
    };
    drawPart(painter, QStringLiteral("hair-back"), b.head);
    if (pose.headOnly) {
        for (const char *id : {"face", "cheeks", "eyes", "mouth", "bangs", "brow-l", "brow-r", "side-lock-l",
                               "side-lock-r", "headdress"}) {
            const QString part = QLatin1String(id) == QLatin1String("eyes")    ? pose.eyes
                                 : QLatin1String(id) == QLatin1String("mouth") ? pose.mouth
                                                                                : QString::fromLatin1(id);
            drawPart(painter, part, b.head);
        }
        return;
    }
    if (pose.armsBehind) {
        drawArms();
    }
    for (const char *id : {"petticoat", "shoe-l", "shoe-r", "skirt"}) {
        drawPart(painter, QLatin1String(id), b.root);
    }
    drawPart(painter, QStringLiteral("apron"), b.apron);
    for (const char *id : {"torso", "bib", "waistband", "collar"}) {
        drawPart(painter, QLatin1String(id), b.torso);
    }
    drawPart(painter, QStringLiteral("bow"), b.bow);
    drawPart(painter, QStringLiteral("face"), b.head);
    drawPart(painter, QStringLiteral("cheeks"), b.features);
    if (pose.puffedCheeks) {
        drawPart(painter, QStringLiteral("cheeks-puff"), b.features);
    }
    drawPart(painter, pose.eyes, b.eyes);
    drawPart(painter, pose.mouth, b.features);
    drawPart(painter, QStringLiteral("bangs"), b.head);
    drawPart(painter, QStringLiteral("brow-l"), b.browLeft);
    drawPart(painter, QStringLiteral("brow-r"), b.browRight);
    if (pose.mask >= 0) {
        drawPart(painter, QStringLiteral("mask"), b.mask);
    }
    drawPart(painter, QStringLiteral("side-lock-l"), b.lockLeft);
    drawPart(painter, QStringLiteral("side-lock-r"), b.lockRight);
    drawPart(painter, QStringLiteral("headdress"), b.headdress);
    if (!pose.armsBehind) {
        drawArms();
    } else {
        // The puff sleeves stay on her shoulders, in front.
        drawPart(painter, QStringLiteral("puff-l"), b.torso);
        drawPart(painter, QStringLiteral("puff-r"), b.torso);
    }
    drawProps(false, Side::right, false);
}
