#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QHash>
#include <QPointF>
#include <QString>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QSvgRenderer;

// The built-in companion's puppet: the parts of data/companion/companion.svg, each drawn by its id, moved by the
// bones below. Coordinates are those of the SVG (300 × 320 units, y down, the feet at (150, 300)).
//
//   root (the feet)   shoes, petticoat, skirt, apron (its own sway about the waist)
//   └ torso (waist)   bodice, bib, waistband, collar, bow (sways), puff sleeves, both arms
//     └ head (neck)   hair behind, face, bangs, mask, side locks and headdress (each sways)
//       └ features    eyes, brows, cheeks, mouth (lift as the head tips back)
//
// An arm is two segments and a hand, placed by reaching for where the pose puts the hand; past its length the
// arm stretches, thinner, as a cartoon arm does. A prop hangs from a hand by its grip pivot.

enum class Side { left, right }; // as the viewer sees them

// How far the eye mask sits above her eyes when it is pushed up onto her forehead, in SVG units.
inline constexpr qreal maskTravel = 24;

struct RigArm {
    QPointF grip;        // where the hand's grip point goes, in torso units
    qreal handAngle = 0; // degrees from the hand's drawn direction
    bool holding = false;
    bool elbowOut = true;
    std::optional<QPointF> elbow; // where the elbow goes, when the pose says (the arm bends through it)
};

struct RigProp {
    QString id;           // a group of the Props layer
    QString grip;         // its pivot that goes to the hand (or to `at`)
    enum class Attach { hand, torso, head, figure } attach = Attach::hand;
    Side side = Side::right;
    QPointF at;           // where the grip goes when not in a hand, in the attached bone's units
    qreal angle = 0;      // degrees
    qreal scale = 1;
    QPointF shift;        // in the prop's own units, before it is placed (steam rising above the cup)
    qreal opacity = 1;
    bool behindHand = true; // drawn under the hand that holds it (fingers over the cup)
    bool overArm = false;   // and over the arm that holds it (held up in front of her)
};

struct RigPose {
    QPointF offset;      // the whole figure
    qreal grow = 1;      // uniform size about the feet (the pop-in)
    qreal squash = 1;    // height about the feet; the width follows as 1/sqrt, so the volume stays
    qreal lean = 0;      // degrees about the feet, positive to the viewer's right
    qreal bend = 0;      // degrees of the torso about the waist
    qreal breath = 0;    // 0–1 the chest rises and the head with it; negative sags
    qreal headTilt = 0;  // degrees about the neck
    QPointF headShift;
    qreal headBack = 0;  // 0–1: tipped back, the features lift
    QPointF look;        // the eyes, units
    QString eyes = QStringLiteral("eyes-open");
    QString mouth = QStringLiteral("mouth-smile");
    bool puffedCheeks = false;
    std::optional<Side> puffedCheek; // one cheek full, as she chews on that side
    qreal browLift = 0;  // units up
    qreal browTilt = 0;  // degrees, positive raises the inner ends (worried, sleepy)
    qreal mask = -1;     // none at -1; 0 pushed up on the forehead, 1 over the eyes (a little past: pulled down)
    RigArm left{QPointF(116, 207)};
    RigArm right{QPointF(184, 207)};
    std::vector<RigProp> props;
    bool headOnly = false;   // the head alone, for the tray's badge
    bool belowFloorHidden = false; // rising out of the floor: what is below it is not drawn
    qreal dust = 0;          // 0–1: the puff of dust where she pops up, spreading and fading
    // Follow-through, degrees: parts that hang from a bone and lag behind it.
    qreal lockSwing = 0;  // both side locks swing the same way
    qreal lockFlare = 0;  // the locks open outward (a landing) or close in
    qreal headdressSwing = 0;
    qreal ahogeSwing = 0;
    qreal apronSwing = 0;
    qreal skirtFlare = 0; // the hem flares out (in the air) or draws in, as a part of its width
    qreal bowSwing = 0;
    qreal opacity = 1;
};

class CompanionRig {
public:
    // Reads the SVG; the Expressions, Props and Rig layers are hidden there and shown here.
    static std::unique_ptr<CompanionRig> load(const QString &path, QString *error);
    ~CompanionRig();

    // Paints the pose; the painter maps SVG units to its device.
    void paint(QPainter &painter, const RigPose &pose) const;
    // What lies on the floor under her: her shadow (drawn under the figure) and the dust of her entrance.
    void paintShadow(QPainter &painter, const RigPose &pose) const;
    void paintDust(QPainter &painter, const RigPose &pose) const;

    // One part as drawn in the file, for the character sheet.
    void paintPart(QPainter &painter, const QString &id) const;
    // The SVG's palette: the fill (or, for a "-line" class, the stroke) of each class of its style sheet.
    QList<QPair<QString, QColor>> palette() const { return colours; }

    // A pivot of the Rig layer ("pivot-<name>" in the file), in SVG units.
    QPointF pivot(const QString &name) const;
    bool hasPart(const QString &id) const;
    // Where a point of the head (say the mouth pivot) is in torso units for this pose: what a hand reaches for.
    QPointF headPointInTorso(const RigPose &pose, QPointF point) const;
    // Where a prop's grip must be for its `point` to land on `target` (both torso units), at the prop's angle and
    // scale: a cup's lip on the lips.
    QPointF gripFor(const RigProp &prop, const QString &point, QPointF target) const;

private:
    CompanionRig() = default;
    struct Bones;
    Bones bones(const RigPose &pose) const;
    void drawPart(QPainter &painter, const QString &id, const QTransform &bone, qreal opacity = 1) const;
    void drawArm(QPainter &painter, const QTransform &torso, QPointF shoulder, QPointF elbow, QPointF wrist) const;
    QColor colour(const QString &name) const;
    std::unique_ptr<QSvgRenderer> svg;
    QHash<QString, QPointF> pivots;
    QList<QPair<QString, QColor>> colours;
};

// The SVG as the rig reads it: the hidden layers shown.
QByteArray companionArtForRendering(const QByteArray &svg);
