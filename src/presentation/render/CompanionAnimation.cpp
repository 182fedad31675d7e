#include "presentation/render/CompanionAnimation.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double idleSeconds = 6.0;

std::unique_ptr<CompanionRig> &loadedArt() {
    static std::unique_ptr<CompanionRig> art;
    return art;
}

// ---------------------------------------------------------------- timing

enum class Ease { inOut, out, in, linear, hold };

double eased(Ease ease, double x) {
    x = std::clamp(x, 0.0, 1.0);
    switch (ease) {
    case Ease::inOut:
        return x < 0.5 ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3) / 2;
    case Ease::out:
        return 1 - std::pow(1 - x, 3);
    case Ease::in:
        return x * x * x;
    case Ease::linear:
        return x;
    case Ease::hold:
        return x < 1 ? 0 : 1;
    }
    return x;
}

// A value through key times; each key says how the motion into it eases. Held before the first and after the last.
template <typename T> struct Key {
    double time;
    T value;
    Ease ease = Ease::inOut;
};

template <typename T> T track(double t, std::initializer_list<Key<T>> keys) {
    const Key<T> *previous = keys.begin();
    if (t <= previous->time) {
        return previous->value;
    }
    for (const Key<T> *key = keys.begin() + 1; key != keys.end(); ++key) {
        if (t < key->time) {
            const double x = eased(key->ease, (t - previous->time) / (key->time - previous->time));
            return previous->value + (key->value - previous->value) * x;
        }
        previous = key;
    }
    return previous->value;
}

// A smooth bump from 0 up to 1 and back within [start, start + length], flat at both ends.
double bump(double t, double start, double length) {
    if (t <= start || t >= start + length) {
        return 0;
    }
    const double s = std::sin(pi * (t - start) / length);
    return s * s;
}

// 0 → 1 over [start, start + length], eased.
double ramp(double t, double start, double length, Ease ease = Ease::inOut) {
    return eased(ease, (t - start) / length);
}

// A point on the arc from a through the pull of c to b: props and hands travel on curves, not straight lines.
QPointF arc(QPointF a, QPointF c, QPointF b, double s) {
    const double u = 1 - s;
    return a * (u * u) + c * (2 * u * s) + b * (s * s);
}

// A slow breath in a few steps: each step is a fraction of a pixel, so it reads as breathing while most frames
// repeat the one before.
double breathing(double t, double start, double length) {
    return std::round(bump(t, start, length) * 4) / 4;
}

// A pose held in steps: limited animation, a drawing every `frames` frames.
double onFrames(double t, int frames) {
    const double step = double(frames) / movieFramesPerSecond;
    return std::floor(t / step + 1e-6) * step;
}

// Blinks: half, closed, half, over four frames, at each of the times given.
QString blinkEyes(double t, std::initializer_list<double> at, const QString &open) {
    for (const double start : at) {
        const double into = t - start;
        if (into >= 0 && into < 4.0 / movieFramesPerSecond) {
            const int frame = int(into * movieFramesPerSecond);
            return frame == 1 || frame == 2 ? QStringLiteral("eyes-closed") : QStringLiteral("eyes-half");
        }
    }
    return open;
}

const CompanionRig &rig() {
    return *loadedArt();
}

QPointF pivot(const char *name) {
    return rig().pivot(QLatin1String(name));
}

// ---------------------------------------------------------------- props

RigProp cupIn(Side side, qreal angle) {
    RigProp cup;
    cup.id = QStringLiteral("cup");
    cup.grip = QStringLiteral("cup-grip");
    cup.side = side;
    cup.angle = angle;
    cup.scale = 1.35;
    return cup;
}

// Glints on the cold glass, one after another: each pops in and out over four frames.
void addSparkles(RigPose &pose, const RigProp glass, double t, std::initializer_list<double> at) {
    int i = 0;
    for (const double start : at) {
        ++i;
        const double into = t - start;
        if (into < 0 || into >= 4.0 / movieFramesPerSecond) {
            continue;
        }
        RigProp glint = glass;
        glint.id = QStringLiteral("sparkle-%1").arg(i);
        glint.behindHand = false;
        glint.opacity = into < 1.5 / movieFramesPerSecond ? 0.6 : 1;
        pose.props.push_back(glint);
    }
}

RigProp appleIn(Side side, qreal angle, bool bitten) {
    RigProp apple;
    apple.id = bitten ? QStringLiteral("apple-bitten") : QStringLiteral("apple");
    apple.grip = QStringLiteral("apple-grip");
    apple.side = side;
    apple.angle = angle;
    apple.scale = 1.05;
    apple.behindHand = true;
    return apple;
}

// The grip that puts a held prop's point on a point of her face (lips, mouth), in torso units.
QPointF gripToFace(const RigPose &pose, const RigProp &prop, const char *propPoint, QPointF facePoint) {
    return rig().gripFor(prop, QLatin1String(propPoint), rig().headPointInTorso(pose, facePoint));
}

QPointF mouthPoint() {
    return pivot("mouth");
}

// A hand raised to her face has its elbow up and out, so the forearm shows: `amount` 0 leaves the elbow where the
// arm would bend by itself, 1 puts it at `raised`.
void liftElbow(RigArm &arm, Side side, QPointF raised, double amount) {
    if (amount <= 0) {
        return;
    }
    const bool left = side == Side::left;
    const QPointF shoulder = pivot(left ? "shoulder-l" : "shoulder-r");
    const QPointF natural = (shoulder + arm.grip) / 2 + QPointF(left ? -8 : 8, 4);
    arm.elbow = natural + (raised - natural) * std::min(amount, 1.0);
}
// ---------------------------------------------------------------- the entrance, shared by every intro

// She pops up out of the floor: small and squashed, stretched as she rises, squashed again as she lands, and
// settles on the idle's pose. Her eyes are shut tight in the jump and open as she lands.
constexpr double landed = 0.72; // the entrance is over; every intro's action starts here

void popIn(RigPose &pose, double t) {
    // Out of the floor (what is still below it is not drawn), up into a hop, and down.
    pose.belowFloorHidden = t < 0.5;
    pose.dust = std::clamp(t / 0.55, 0.0, 1.0);
    pose.squash = track<qreal>(t, {{0, 1.1},
                                   {0.16, 1.14, Ease::out},
                                   {0.27, 1.0},
                                   {0.4, 1.07, Ease::in},
                                   {0.46, 0.84, Ease::out},
                                   {0.6, 1.03},
                                   {landed, 1.0}});
    pose.offset.setY(track<qreal>(t, {{0, 268}, {0.16, -26, Ease::out}, {0.28, -34, Ease::out}, {0.42, 0, Ease::in}}));
    if (t < 0.44) {
        pose.eyes = QStringLiteral("eyes-happy");
        pose.mouth = QStringLiteral("mouth-ah");
    }
    // The arms fly up a little with the jump and drop as she lands.
    const double fling = bump(t, 0.05, 0.45);
    pose.left.grip += QPointF(-10 * fling, -16 * fling);
    pose.right.grip += QPointF(10 * fling, -16 * fling);
}

// "Ah": her eyes shut happily and her mouth open over [start, start + length), a breath that lifts her shoulders and
// a small settle in her knees at its end.
void sayAh(RigPose &pose, double t, double start, double length, double settle) {
    if (t >= start && t < start + length) {
        pose.eyes = QStringLiteral("eyes-happy");
        pose.mouth = QStringLiteral("mouth-ah");
    }
    pose.breath = bump(t, start - 0.05, length + 0.1);
    pose.squash *= 1 - settle * bump(t, start + length / 2, 0.45);
}

// An idle's rest that lives: a slow breath from `breathAt`, and blinks.
RigPose breathingAndBlinking(RigPose rest, double t, double breathAt, std::initializer_list<double> blinks) {
    rest.breath = breathing(t, breathAt, 2.6);
    rest.eyes = blinkEyes(t, blinks, rest.eyes);
    return rest;
}

// She rests with her weight on one foot and her head to the other side, one hand in front of her apron: a pose with
// a line through it, not a figure standing to attention. Every intro and idle carries it.
constexpr qreal restLean = -1.4;
constexpr qreal restTilt = 3.5;
const QPointF handOnApron(137, 197);

RigPose settledInto(RigPose pose) {
    pose.lean += restLean;
    pose.headTilt += restTilt;
    return pose;
}

// ---------------------------------------------------------------- water

// The rest she ends on and the idle loops about: the cup held at her chest, a content smile.
RigPose waterRest() {
    RigPose pose;
    pose.left = RigArm{handOnApron, -30, true};
    pose.right = RigArm{QPointF(204, 192), -8, true};
    pose.props.push_back(cupIn(Side::right, 0));
    return pose;
}

RigPose waterIntro(double t) {
    RigPose pose = waterRest();
    popIn(pose, t);
    RigProp &cup = pose.props.front();
    // She looks down at the cup, lifts it on an arc to her lips and tips her head back to sip, eyes closed; a
    // swallow; lowers it; "ah".
    const double look = bump(t, 0.75, 0.75);
    pose.look = QPointF(3.4, 2.8) * look;
    pose.headTilt = track<qreal>(t, {{0.75, 0}, {1.0, 6}, {1.35, -3}, {1.6, -15}, {2.3, -14}, {2.7, 0}, {3.0, 3}, {3.5, 0}});
    pose.headBack = track<qreal>(t, {{1.2, 0}, {1.6, 1}, {1.95, 1}, {2.05, 0.8}, {2.15, 1}, {2.45, 0.2}, {2.7, 0}});
    pose.browLift = 1.6 * bump(t, 0.75, 0.6);
    const double lift = ramp(t, 1.15, 0.45);     // chest → lips
    const double lower = ramp(t, 2.3, 0.45);     // lips → chest
    cup.angle = track<qreal>(t, {{1.1, 0}, {1.3, 6}, {1.6, -48}, {2.1, -64}, {2.35, -44}, {2.75, 0}});
    const QPointF rest = pose.right.grip;
    const QPointF dip = rest + QPointF(1, 4); // anticipation: the cup sinks a little before it rises
    if (t < 1.15) {
        pose.right.grip = rest + (dip - rest) * bump(t, 0.85, 0.6);
    } else if (t < 2.3) {
        const QPointF lips = gripToFace(pose, cup, "cup-lip", mouthPoint() + QPointF(2, 1));
        pose.right.grip = arc(dip, QPointF(198, 148), lips, lift);
        liftElbow(pose.right, Side::right, QPointF(206, 148), lift);
        pose.right.handAngle = -8 + 30 * lift;
    } else {
        const QPointF lips = gripToFace(pose, cup, "cup-lip", mouthPoint() + QPointF(2, 1));
        pose.right.grip = arc(lips, QPointF(200, 162), rest, lower);
        liftElbow(pose.right, Side::right, QPointF(206, 148), 1 - lower);
        pose.right.handAngle = 22 - 30 * lower;
    }
    if (t >= 1.4 && t < 2.45) {
        pose.eyes = QStringLiteral("eyes-closed");
        pose.mouth = t < 2.3 ? QStringLiteral("mouth-sip") : QStringLiteral("mouth-soft");
    }
    // The swallow, once the glass comes away: the chin dips, her eyes squeeze for a frame.
    pose.headShift.setY(2.4 * bump(t, 2.35, 0.24));
    if (t >= 2.35 && t < 2.55) {
        pose.eyes = QStringLiteral("eyes-closed");
        pose.mouth = QStringLiteral("mouth-soft");
    }
    sayAh(pose, t, 2.55, 0.8, 0.02);
    return pose;
}

RigPose waterIdle(double t) {
    // A slow breath, two blinks a loop, and once a loop a look down at the glass while it glints.
    RigPose pose = breathingAndBlinking(waterRest(), t, 0.4, {1.3, 4.9});
    const double look = bump(t, 3.0, 1.6);
    pose.look = QPointF(3.2, 3.0) * look;
    pose.headTilt = 3 * look;
    addSparkles(pose, pose.props.front(), t, {3.3, 3.6, 3.9});
    return pose;
}

// ---------------------------------------------------------------- eye mask

RigPose maskRest() {
    RigPose pose;
    pose.mask = 1;
    pose.eyes = QStringLiteral("eyes-closed");
    pose.mouth = QStringLiteral("mouth-soft");
    pose.headTilt = 6;
    pose.headShift = QPointF(0, 3);
    pose.browTilt = 8;
    pose.breath = -1.2; // her shoulders sag
    pose.headTilt = 9;
    pose.headShift = QPointF(0, 4);
    pose.left = RigArm{QPointF(145, 199), -20, true};
    pose.right = RigArm{QPointF(155, 199), 20, true};
    return pose;
}

// Where a hand holds the mask's edge, in torso units.
QPointF maskEdge(const RigPose &pose, const char *edge, double side) {
    const QPointF onMask = pivot(edge) + QPointF(side * 3, -maskTravel * (1 - pose.mask));
    return rig().headPointInTorso(pose, onMask - QPointF(0, -4.5 * pose.headBack));
}

RigPose maskIntro(double t) {
    RigPose pose;
    pose.mask = 0;
    popIn(pose, t);
    // A yawn behind her hand, both hands pull the mask down over her eyes, her shoulders sag, a slow nod.
    const double yawn = bump(t, 0.85, 1.15);
    pose.headBack = 0.9 * yawn;
    pose.headTilt = track<qreal>(t, {{0.8, 0}, {1.0, 2}, {1.4, -8}, {2.0, 0}, {3.2, 9}});
    pose.breath = track<qreal>(t, {{0.8, 0}, {1.35, 1}, {1.95, 0}, {3.0, 0}, {3.35, -1.2}});
    if (t >= 0.95 && t < 1.85) {
        pose.mouth = QStringLiteral("mouth-yawn");
        pose.eyes = QStringLiteral("eyes-closed");
        pose.browLift = 3.5;
        pose.browTilt = -6;
    } else if (t >= 1.85) {
        pose.mouth = QStringLiteral("mouth-soft");
        pose.eyes = QStringLiteral("eyes-half");
    }
    pose.browTilt = t < 1.85 ? 0 : 8 * ramp(t, 1.85, 0.3);
    const double cover = bump(t, 0.9, 1.05); // the hand in front of the yawn
    // The back of her hand over the lower half of the yawn.
    const QPointF mouth = rig().headPointInTorso(pose, mouthPoint() + QPointF(-1, 7));
    pose.left.grip = arc(pose.left.grip, QPointF(104, 168), mouth, std::min(1.0, cover * 1.6));
    liftElbow(pose.left, Side::left, QPointF(100, 152), cover * 1.6);
    pose.left.handAngle = 160 * std::min(1.0, cover * 1.6);
    // Up to the mask's edges, a small push up (anticipation), then down over the eyes.
    pose.mask = track<qreal>(t, {{2.45, 0}, {2.6, -0.08}, {3.0, 1.07}, {3.15, 1}});
    const double reach = ramp(t, 2.05, 0.4);
    const double letGo = ramp(t, 3.2, 0.4, Ease::in);
    if (t >= 2.0) {
        const QPointF leftEdge = maskEdge(pose, "mask-edge-l", 1);
        const QPointF rightEdge = maskEdge(pose, "mask-edge-r", -1);
        const RigPose rest = maskRest();
        const QPointF leftHeld = arc(QPointF(116, 207), QPointF(94, 174), leftEdge, reach);
        const QPointF rightHeld = arc(QPointF(184, 207), QPointF(206, 174), rightEdge, reach);
        pose.left.grip = arc(leftHeld, QPointF(90, 156), rest.left.grip, letGo);
        pose.right.grip = arc(rightHeld, QPointF(210, 156), rest.right.grip, letGo);
        liftElbow(pose.left, Side::left, QPointF(86, 124), reach * (1 - letGo));
        liftElbow(pose.right, Side::right, QPointF(214, 124), reach * (1 - letGo));
        pose.left.handAngle = 150 * reach * (1 - letGo);
        pose.right.handAngle = -150 * reach * (1 - letGo);
    }
    // Her eyes close just before the mask covers them, and her hands meet in front of her apron.
    if (t >= 2.86) {
        pose.eyes = QStringLiteral("eyes-closed");
    }
    pose.left.holding = pose.right.holding = t >= 3.4;
    if (t >= 3.4) {
        pose.left.handAngle = -20 * ramp(t, 3.4, 0.15);
        pose.right.handAngle = 20 * ramp(t, 3.4, 0.15);
    }
    // The slow nod, and she settles.
    pose.headShift = QPointF(0, track<qreal>(t, {{3.1, 0}, {3.5, 4}}) + 4.5 * bump(t, 3.25, 0.55));
    pose.headTilt += 3 * bump(t, 3.25, 0.55);
    pose.bend = 1.5 * bump(t, 3.25, 0.55);
    return pose;
}

// A sleep mark drifts up and away from her head and fades: light on the dark hair and the desktop alike.
void addSleepMark(RigPose &pose, double time, double start, double length, QPointF from, qreal size) {
    // Drifting on sixes: a small, slow thing needs few drawings, and each one is a repaint.
    const double t = onFrames(time, 6);
    const double shown = bump(t, start, length);
    if (shown <= 0.05) {
        return;
    }
    const double rise = std::clamp((t - start) / length, 0.0, 1.0);
    RigProp mark;
    mark.id = QStringLiteral("sleep-mark");
    mark.grip = QStringLiteral("sleep-mark");
    mark.attach = RigProp::Attach::head;
    mark.at = from + QPointF(18 * rise + 5 * std::sin(rise * pi * 2), -34 * rise);
    mark.angle = -14 + 18 * rise;
    mark.scale = size * (0.7 + 0.45 * rise);
    mark.opacity = std::min(1.0, shown * 1.5);
    pose.props.push_back(mark);
}

RigPose maskIdle(double t) {
    RigPose pose = maskRest();
    // Deep, slow breaths in her sleep; sleep marks drift up; once, a small nod.
    // Asleep, a breath is two drawings, in and out: all of her above the waist moves with it.
    pose.breath = -1.2 + 0.8 * std::round(bump(t, 0.2, 3.2));
    // A trio, small to large, 1.2 s apart, each rising on its own S.
    addSleepMark(pose, t, 0.4, 2.4, QPointF(206, 62), 0.8);
    addSleepMark(pose, t, 1.6, 2.4, QPointF(210, 56), 1.0);
    addSleepMark(pose, t, 2.8, 2.4, QPointF(214, 50), 1.2);
    // A nod: her head sinks over half a second and comes back up with a small start.
    const double nod = track<double>(onFrames(t, 4), {{4.3, 0}, {4.8, 1}, {4.97, 0, Ease::out}});
    pose.headShift.ry() += 4 * nod;
    pose.headTilt += 1.5 * nod;
    return pose;
}

// ---------------------------------------------------------------- fruit

RigPose fruitRest() {
    RigPose pose;
    pose.left = RigArm{handOnApron, -30, true};
    pose.right = RigArm{QPointF(178, 182), -10, true};
    pose.props.push_back(appleIn(Side::right, 0, true));
    pose.props.back().overArm = true;
    return pose;
}

RigPose fruitIntro(double t) {
    RigPose pose = fruitRest();
    pose.props.front() = appleIn(Side::right, 0, t >= 1.6);
    pose.props.front().overArm = true;
    popIn(pose, t);
    RigProp &apple = pose.props.front();
    const QPointF rest = pose.right.grip;
    // She holds the apple up beside her face and admires it; draws it back, opens wide, bites (her head snaps back),
    // chews with puffed cheeks, swallows, beams.
    const QPointF admire(200, 144);
    const double up = ramp(t, 0.75, 0.4, Ease::out);
    const double back = bump(t, 1.25, 0.3);
    pose.headTilt = track<qreal>(t, {{0.75, 0}, {1.1, 7}, {1.4, 2}, {1.58, 0}, {1.68, -9, Ease::out}, {2.0, -2}, {3.4, 0}});
    pose.headShift.setY(-4 * bump(t, 1.56, 0.4));
    pose.headBack = track<qreal>(t, {{1.2, 0}, {1.4, 0.5}, {1.58, 0.2}, {1.68, 1.0, Ease::out}, {2.0, 0}});
    pose.look = QPointF(3.4, -1.8) * bump(t, 0.8, 0.75);
    pose.browLift = 2 * bump(t, 0.8, 0.8);
    if (t >= 0.8 && t < 1.3) {
        pose.eyes = QStringLiteral("eyes-open");
        pose.mouth = QStringLiteral("mouth-ah");
    }
    apple.angle = track<qreal>(t, {{0.75, 0}, {1.15, 12}, {1.45, -6}, {1.6, 0}, {2.0, 0}});
    const QPointF atMouth = gripToFace(pose, apple, "apple-centre", mouthPoint() + QPointF(3, 2));
    if (t < 1.45) {
        pose.right.grip = arc(rest, QPointF(205, 184), admire, up) + QPointF(4, 2) * back;
        liftElbow(pose.right, Side::right, QPointF(214, 158), up);
        pose.right.handAngle = -6 - 10 * up;
    } else if (t < 1.64) {
        // At her mouth by 1.52 s: the apple covers it, and she bites.
        pose.right.grip = arc(admire + QPointF(4, 2), QPointF(186, 128), atMouth, ramp(t, 1.45, 0.07, Ease::in));
        liftElbow(pose.right, Side::right, QPointF(184, 178), 1);
        pose.right.handAngle = -16;
    } else {
        // Down to her chest on an arc.
        const double down = ramp(t, 1.64, 0.32);
        pose.right.grip = arc(atMouth, QPointF(214, 150), rest, down);
        liftElbow(pose.right, Side::right, QPointF(184, 178), 1 - down);
        pose.right.handAngle = -16 + (fruitRest().right.handAngle + 16) * down;
    }
    if (t >= 1.3 && t < 1.6) {
        pose.mouth = QStringLiteral("mouth-bite");
        pose.eyes = QStringLiteral("eyes-open");
        pose.browLift = t < 1.5 ? 2.5 : 0;
    }
    if (t >= 1.6 && t < 2.75) {
        pose.eyes = t < 1.67 ? QStringLiteral("eyes-open") : QStringLiteral("eyes-happy");
        pose.mouth = QStringLiteral("mouth-chew");
        // Three chews, the apple moving from cheek to cheek; the head bobs with each.
        pose.puffedCheek = t < 2.1 || t >= 2.4 ? Side::left : Side::right;
        const double chew = bump(t, 1.85, 0.28) + bump(t, 2.15, 0.28) + bump(t, 2.45, 0.28);
        pose.headShift.setY(1.6 * chew);
        pose.squash *= 1 - 0.008 * chew;
    }
    if (t >= 2.75 && t < 2.95) {
        pose.mouth = QStringLiteral("mouth-gulp");
        pose.eyes = QStringLiteral("eyes-closed");
        pose.browLift = 1.5;
        pose.headShift.setY(1.4 * bump(t, 2.75, 0.2));
    }
    sayAh(pose, t, 2.95, 0.5, 0.03);
    return pose;
}

RigPose fruitIdle(double t) {
    RigPose pose = breathingAndBlinking(fruitRest(), t, 0.3, {1.5, 5.1});
    // Two chews at the apple's taste, her eyes shut happily.
    if (t >= 3.0 && t < 3.8) {
        pose.mouth = QStringLiteral("mouth-chew");
        pose.puffedCheek = t < 3.35 ? Side::left : Side::right;
        pose.eyes = QStringLiteral("eyes-happy");
        pose.headShift.setY(1.4 * (bump(t, 3.05, 0.3) + bump(t, 3.4, 0.3)));
    }
    return pose;
}

// ---------------------------------------------------------------- stretch

RigPose stretchRest() {
    RigPose pose;
    pose.left = RigArm{handOnApron, -30, true};
    return pose;
}

RigPose stretchIntro(double t) {
    RigPose pose = stretchRest();
    popIn(pose, t);
    // Squashes down (anticipation) with her hands clasped in front, sweeps them up overhead as she stretches tall and
    // thin, leans left and right from her feet, and lets her arms fall on wide arcs.
    const double crouch = bump(t, 0.72, 0.55);
    const double tall = track<double>(t, {{1.0, 0}, {1.45, 1, Ease::out}, {2.75, 1}, {3.15, 0}});
    pose.squash *= (1 - 0.09 * crouch) * (1 + 0.13 * tall);
    pose.lean = track<qreal>(t, {{1.5, 0}, {1.8, -9}, {2.0, -9}, {2.35, 9}, {2.55, 9}, {2.85, 0}});
    pose.headTilt = track<qreal>(t, {{1.5, 0}, {1.8, -4}, {2.0, -4}, {2.35, 4}, {2.55, 4}, {2.85, 0}});
    pose.headBack = 0.6 * tall;
    const QPointF clasped(150, 200);
    const QPointF overhead(150, 2);
    const double gather = ramp(t, 0.72, 0.3);
    const double sweep = ramp(t, 1.0, 0.45, Ease::out);
    const double fall = ramp(t, 2.8, 0.55);
    const QPointF left0 = stretchRest().left.grip, right0 = stretchRest().right.grip;
    // At the top the arms frame her face: elbows out beside the headdress.
    const QPointF elbowLeft(94, 72), elbowRight(206, 72);
    if (t < 1.0) {
        pose.left.grip = left0 + (clasped + QPointF(-4, 0) - left0) * gather;
        pose.right.grip = right0 + (clasped + QPointF(4, 0) - right0) * gather;
    } else if (t < 2.8) {
        // Up on an arc past her side, clasped.
        const QPointF hands = arc(clasped, QPointF(44, 120), overhead, sweep);
        pose.left.grip = hands + QPointF(-4, 0);
        pose.right.grip = hands + QPointF(4, 0);
        if (sweep > 0.55) {
            const double open = ramp(sweep, 0.55, 0.45);
            const QPointF midLeft = (QPointF(127, 161) + pose.left.grip) / 2 + QPointF(-18, 0);
            const QPointF midRight = (QPointF(173, 161) + pose.right.grip) / 2 + QPointF(18, 0);
            pose.left.elbow = midLeft + (elbowLeft - midLeft) * open;
            pose.right.elbow = midRight + (elbowRight - midRight) * open;
        }
    } else {
        // Apart, and down on wide arcs with straight arms, the right two frames after the left, a little past
        // rest and back.
        const auto swing = [&](Side side, double delay) {
            const bool left = side == Side::left;
            const QPointF shoulder = pivot(left ? "shoulder-l" : "shoulder-r");
            const QPointF rest = left ? left0 : right0;
            const double f = ramp(t, 2.8 + delay, 0.5);
            // From straight up, out to the side and down to where the hand rests, on a circle about the shoulder.
            const double up = -90 + (left ? -8 : 8);
            const double down = std::atan2(rest.y() - shoulder.y(), rest.x() - shoulder.x()) * 180 / pi;
            const double over = 4 * bump(t, 2.8 + delay + 0.42, 0.25) * (left ? 1 : -1);
            // The left arm goes round her left side, the right round her right, never across her face.
            const double target = left ? down - 360 : down;
            const double degrees = up + (target - up) * f + over;
            const double restLength = std::hypot(rest.x() - shoulder.x(), rest.y() - shoulder.y());
            const double upLength = std::hypot(overhead.x() - shoulder.x(), overhead.y() - shoulder.y());
            const double reach = restLength + (upLength - restLength) * (1 - f) * (1 - f);
            RigArm &arm = left ? pose.left : pose.right;
            arm.grip = shoulder + QPointF(std::cos(degrees * pi / 180), std::sin(degrees * pi / 180)) * reach;
            if (f < 1) {
                arm.elbow = (shoulder + arm.grip) / 2; // straight; at rest it bends by itself again
            }
        };
        swing(Side::left, 0);
        swing(Side::right, 2.0 / movieFramesPerSecond);
    }
    pose.left.holding = pose.right.holding = t >= 0.8 && t < 2.85;
    pose.left.holding = pose.left.holding || (t >= 3.2 && stretchRest().left.holding);
    pose.left.handAngle = stretchRest().left.handAngle + (t < 2.8 ? 210 * sweep : 210 * (1 - fall));
    pose.right.handAngle = t < 2.8 ? -180 * sweep : -180 * (1 - fall);
    if (t >= 0.9 && t < 2.85) {
        pose.eyes = QStringLiteral("eyes-squeeze");
        pose.mouth = QStringLiteral("mouth-sip");
    } else if (t >= 2.85 && t < 3.6) {
        pose.eyes = QStringLiteral("eyes-happy");
        pose.mouth = QStringLiteral("mouth-ah");
    }
    pose.breath = tall;
    pose.squash *= 1 - 0.04 * bump(t, 3.1, 0.4);
    return pose;
}

RigPose stretchIdle(double t) {
    RigPose pose = breathingAndBlinking(stretchRest(), t, 0.3, {1.2, 3.6, 3.85});
    // A small, loose sway from her feet.
    const double sway = std::sin(std::clamp((t - 4.2) / 1.4, 0.0, 1.0) * 2 * pi) * bump(t, 4.2, 1.4);
    pose.lean = 2.2 * sway;
    return pose;
}

// ---------------------------------------------------------------- follow-through

// A damped spring that follows a value: the gap it leaves is how far a hanging part lags and then overshoots.
struct Follower {
    double value = 0, speed = 0;
    bool started = false;
    double step(double target, double dt, double stiffness, double damping) {
        if (!started) {
            value = target;
            started = true;
        }
        const double acceleration = stiffness * stiffness * (target - value) - 2 * damping * stiffness * speed;
        speed += acceleration * dt;
        value += speed * dt;
        return value - target;
    }
};

// Degrees small enough not to show are none, so that a figure at rest repeats its picture exactly.
qreal settled(double degrees) {
    return std::abs(degrees) < 0.15 ? 0 : std::round(degrees * 10) / 10;
}

struct Animation {
    const char *name;
    double introSeconds;
    RigPose (*intro)(double);
    RigPose (*idle)(double);
};

const Animation animations[] = {
    {"water", 3.8, [](double t) { return settledInto(waterIntro(t)); }, [](double t) { return settledInto(waterIdle(t)); }},
    {"mask", 4.1, [](double t) { return settledInto(maskIntro(t)); }, [](double t) { return settledInto(maskIdle(t)); }},
    {"fruit", 3.9, [](double t) { return settledInto(fruitIntro(t)); }, [](double t) { return settledInto(fruitIdle(t)); }},
    {"stretch", 3.9, [](double t) { return settledInto(stretchIntro(t)); },
     [](double t) { return settledInto(stretchIdle(t)); }},
};

const Animation *animationNamed(const QString &name) {
    for (const Animation &animation : animations) {
        if (name == QLatin1String(animation.name)) {
            return &animation;
        }
    }
    return nullptr;
}

// The pose at t with the hanging parts (side locks, headdress, apron, bow) lagging behind what they hang from,
// simulated from `from`: an intro from its start, a loop from one period before, so that it wraps without a seam.
RigPose withFollowThrough(const std::function<RigPose(double)> &posed, double from, double t, double calm) {
    constexpr double dt = 1.0 / 240;
    Follower head, headY, body, torso;
    double lock = 0, flare = 0, headdress = 0, apron = 0, bow = 0, ahoge = 0, hem = 0;
    RigPose pose;
    for (double at = from; at <= t + 1e-9; at += dt) {
        pose = posed(std::min(at, t));
        const double headAngle = pose.lean + pose.bend + pose.headTilt;
        const double headHeight = pose.offset.y() - 154 * pose.grow * pose.squash + pose.headShift.y();
        const double turnLag = head.step(headAngle, dt, 13, 0.32);
        const double dropLag = headY.step(headHeight, dt, 15, 0.3);
        const double leanLag = body.step(pose.lean, dt, 11, 0.35);
        const double torsoLag = torso.step(pose.lean + pose.bend, dt, 17, 0.3);
        lock = 0.75 * turnLag - 0.35 * headAngle;
        flare = -0.55 * dropLag;
        headdress = 0.35 * turnLag - 0.12 * dropLag;
        apron = 0.8 * leanLag - 0.05 * dropLag;
        bow = 0.9 * torsoLag + 0.25 * dropLag;
        ahoge = 1.3 * turnLag - 0.9 * dropLag;
        hem = -0.006 * dropLag;
    }
    pose.lockSwing = settled(calm * lock);
    pose.lockFlare = settled(calm * std::clamp(flare, -12.0, 12.0));
    pose.headdressSwing = settled(calm * headdress);
    pose.apronSwing = settled(calm * apron);
    pose.bowSwing = settled(calm * std::clamp(bow, -15.0, 15.0));
    pose.ahogeSwing = settled(calm * std::clamp(ahoge, -25.0, 25.0));
    pose.skirtFlare = std::round(calm * std::clamp(hem, -0.08, 0.12) * 200) / 200;
    return pose;
}

} // namespace

bool loadCompanionArt(const QString &svgPath, QString *error) {
    loadedArt() = CompanionRig::load(svgPath, error);
    return loadedArt() != nullptr;
}

const CompanionRig &companionArt() {
    return *loadedArt();
}

QStringList animatedActions() {
    QStringList names;
    for (const Animation &animation : animations) {
        names << QString::fromLatin1(animation.name);
    }
    return names;
}

bool isAnimatedAction(const QString &resourceName) {
    return animationNamed(resourceName) != nullptr;
}

double clipSeconds(const QString &resourceName, Clip clip) {
    const Animation *animation = animationNamed(resourceName);
    if (!animation) {
        return 0;
    }
    return clip == Clip::intro ? animation->introSeconds : idleSeconds;
}

int clipFrameCount(const QString &resourceName, Clip clip) {
    return int(std::lround(clipSeconds(resourceName, clip) * movieFramesPerSecond));
}

AnimationFrame animationFrame(const QString &resourceName, Clip clip, double seconds) {
    const Animation *animation = animationNamed(resourceName);
    if (!animation || !loadedArt()) {
        return {};
    }
    AnimationFrame frame;
    if (clip == Clip::intro) {
        // Whatever still swings is at rest by the last 0.15 s, where the player may hand over to the loop.
        const double end = animation->introSeconds;
        frame.pose = withFollowThrough(animation->intro, 0, seconds, 1 - ramp(seconds, end - 0.5, 0.3));
    } else {
        // The idle is drawn on twos: a breath or a glance needs no thirty drawings a second, and every repeated
        // picture is one the player need not paint.
        const auto idle = [animation](double at) { return animation->idle(std::fmod(at + idleSeconds, idleSeconds)); };
        const double at = onFrames(seconds, 2);
        frame.pose = withFollowThrough(idle, -idleSeconds, at, ramp(at, 0, 0.3) * (1 - ramp(at, idleSeconds - 0.5, 0.4)));
    }
    return frame;
}

namespace {

// The same shape in one colour, its coverage made nearly solid: the denser part of a soft shadow gets
// an edge as strong as the figure's own, and light and dark bands never thin out into grey.
QImage tinted(const QImage &shape, const QColor &color) {
    QImage result(shape.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb plain = color.rgba();
    for (int y = 0; y < shape.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(shape.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < shape.width(); ++x) {
            const int coverage = std::clamp((qAlpha(from[x]) - 16) * 4, 0, 255);
            to[x] = qPremultiply(qRgba(qRed(plain), qGreen(plain), qBlue(plain), qAlpha(plain) * coverage / 255));
        }
    }
    return result;
}

// Stamps the shape at every whole-pixel offset whose distance lies in (inner, outer]: a ring
// around it, which together with the shape itself widens it by outer pixels.
void stampRing(QPainter &painter, const QImage &shape, const QRect &area, qreal inner, qreal outer) {
    const int reach = int(std::ceil(outer));
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const qreal distance = std::hypot(qreal(dx), qreal(dy));
            if (distance > inner && distance <= outer) {
                painter.drawImage(area.topLeft() + QPoint(dx, dy), shape, area);
            }
        }
    }
}

} // namespace

QImage withLegibleEdge(const QImage &figure) {
    QImage result(figure.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    // Only around what was drawn: the stage is mostly empty.
    int left = figure.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < figure.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(figure.constScanLine(y));
        for (int x = 0; x < figure.width(); ++x) {
            if (qAlpha(row[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }
    if (top < 0) {
        return result;
    }
    const QRect drawn(QPoint(left, top), QPoint(right, bottom));
    const int reach = int(std::ceil(legibleEdgeLight)) + 1;
    const QRect area = drawn.adjusted(-reach, -reach, reach, reach) & figure.rect();
    QPainter painter(&result);
    // A fainter pixel outside the light band, so the edge fades out instead of ending in steps.
    QColor rim = legibleEdgeLightColor;
    rim.setAlphaF(rim.alphaF() / 2);
    stampRing(painter, tinted(figure, rim), area, legibleEdgeLight, legibleEdgeLight + 1);
    stampRing(painter, tinted(figure, legibleEdgeLightColor), area, legibleEdgeDark, legibleEdgeLight);
    stampRing(painter, tinted(figure, legibleEdgeDarkColor), area, 0.0, legibleEdgeDark);
    painter.drawImage(area.topLeft(), figure, area);
    return result;
}

void paintAnimationFrame(QImage &image, const AnimationFrame &frame) {
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(stageRect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (frame.opacity <= 0) {
        return;
    }
    // Drawn as one layer, so its edge goes round the whole figure and a fade does not show the
    // parts underneath through the parts in front.
    QImage layer(stageRect.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.translate(figureOrigin - QPointF(stageRect.topLeft()));
        layerPainter.scale(figureScale, figureScale);
        companionArt().paint(layerPainter, frame.pose);
    }
    painter.setOpacity(std::min<qreal>(frame.opacity, 1));
    painter.drawImage(stageRect.topLeft(), withLegibleEdge(layer));
    // What lies on the floor has no sticker edge: her shadow under her, the dust of her entrance in front.
    painter.translate(figureOrigin);
    painter.scale(figureScale, figureScale);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    companionArt().paintShadow(painter, frame.pose);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    companionArt().paintDust(painter, frame.pose);
}
