#include "presentation/render/CompanionAnimation.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double entranceSeconds = 0.9;
constexpr double fadeSeconds = 0.35;
constexpr double idleSeconds = 6.0;

const QColor appleRed = QColor::fromRgbF(0.95f, 0.36f, 0.43f);
const QColor appleLeafGreen = QColor::fromRgbF(0.46f, 0.76f, 0.44f);

double easeInOut(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x < 0.5 ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3) / 2;
}

double easeOut(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return 1 - std::pow(1 - x, 3);
}

// A value through key times: eased in and out between neighbouring keys, held before the first and after the last.
template <typename T> struct Key {
    double time;
    T value;
};

template <typename T> T track(double t, std::initializer_list<Key<T>> keys) {
    const Key<T> *previous = keys.begin();
    if (t <= previous->time) {
        return previous->value;
    }
    for (const Key<T> *key = keys.begin() + 1; key != keys.end(); ++key) {
        if (t < key->time) {
            const double x = easeInOut((t - previous->time) / (key->time - previous->time));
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

// The idle loops rest in the intro's last pose for most of their period and move only in short, eased
// gestures (a blink, a small lift of what she holds), each starting and ending with no speed: the loop has no
// seam, its first frame continues the intro's still last frame, and a companion that stays for an hour repaints
// only while a gesture runs. Breathing or swaying all the time would redraw the whole figure in every frame.
constexpr double blinkSeconds = 0.22;
constexpr double gestureSeconds = 1.1;
constexpr double gestureStart = 2.6;

// Two blinks a loop, the second well after the gesture.
double blinking(double t) {
    return bump(t, 0.9, blinkSeconds) + bump(t, 4.8, blinkSeconds);
}

// The figure walks in from the lower right with a few small hops while fading in.
void enter(AnimationFrame &frame, double t) {
    const double p = std::clamp(t / entranceSeconds, 0.0, 1.0);
    const double travel = 1 - easeOut(p);
    const double hop = std::abs(std::sin(3 * pi * easeOut(p))) * (1 - p);
    frame.pose.offset = QPointF(118 * travel, 34 * travel - 5 * hop);
    frame.opacity = easeOut(t / fadeSeconds);
}

CompanionArm restingLeft() {
    return CompanionArm{companionLeftHandDown, true};
}
CompanionArm restingRight() {
    return CompanionArm{companionRightHandDown, true};
}

CompanionProp heldProp(const QPainterPath &shape, const QColor &color, QPointF at, qreal degrees, qreal scale = 1) {
    QTransform transform;
    transform.translate(at.x(), at.y());
    transform.rotate(degrees);
    transform.scale(scale, scale);
    return CompanionProp{shape, color, transform, true, true};
}

const QPointF chestHand(97, 152);

// Water: carries a cup in, lifts it and sips with closed eyes, lowers it to her chest.
AnimationFrame waterIntro(double t) {
    AnimationFrame frame;
    enter(frame, t);
    CompanionPose &pose = frame.pose;
    const QPointF hand = track<QPointF>(t, {{0.9, chestHand}, {1.5, {92, 96}}, {2.15, {92, 96}}, {2.65, chestHand}});
    const qreal tilt = track<qreal>(t, {{0.9, 0}, {1.5, -28}, {1.8, -42}, {2.15, -30}, {2.65, 0}});
    pose.headTilt = track<qreal>(t, {{0.9, 0}, {1.5, -5}, {1.8, -8}, {2.15, -5}, {2.65, 0}});
    pose.eyesOpen = track<qreal>(t, {{1.3, 1}, {1.5, 0}, {2.2, 0}, {2.45, 1}});
    pose.smile = track<qreal>(t, {{2.1, 0}, {2.5, 0.7}});
    pose.leftArm = restingLeft();
    pose.rightArm = CompanionArm{hand, true};
    pose.props.push_back(heldProp(companionCup(), companionPropWhite, hand + QPointF(6, -7), tilt));
    return frame;
}

AnimationFrame waterIdle(double t) {
    AnimationFrame frame;
    CompanionPose &pose = frame.pose;
    pose.smile = 0.7;
    pose.eyesOpen = 1 - blinking(t);
    // She lifts the cup a little, as if about to sip again, and lowers it.
    const double lift = bump(t, gestureStart, gestureSeconds);
    pose.headTilt = -2 * lift;
    const QPointF hand = chestHand + QPointF(0, -5 * lift);
    pose.leftArm = restingLeft();
    pose.rightArm = CompanionArm{hand, true};
    pose.props.push_back(heldProp(companionCup(), companionPropWhite, hand + QPointF(6, -7), -10 * lift));
    return frame;
}

// Eye mask: yawns behind her hand, then pulls the mask down from her forehead over her eyes.
AnimationFrame maskIntro(double t) {
    AnimationFrame frame;
    enter(frame, t);
    CompanionPose &pose = frame.pose;
    pose.mouthOpen = track<qreal>(t, {{0.95, 0}, {1.35, 1}, {1.6, 1}, {1.85, 0}});
    pose.eyesOpen = track<qreal>(t, {{0.95, 1}, {1.3, 0}, {1.7, 0}, {1.9, 1}, {2.25, 1}, {2.45, 0}});
    pose.headTilt = track<qreal>(t, {{0.95, 0}, {1.4, -6}, {1.85, 0}, {2.9, 5}});
    pose.breath = track<qreal>(t, {{0.95, 0}, {1.4, 1}, {1.9, 0}});
    pose.eyeMask = track<qreal>(t, {{2.15, 0}, {2.55, 1}});
    pose.leftArm = CompanionArm{track<QPointF>(t, {{0.95, companionLeftHandDown},
                                                   {1.3, {70, 92}},
                                                   {1.65, {70, 92}},
                                                   {1.95, {38, 44}},
                                                   {2.15, {38, 44}},
                                                   {2.55, {38, 60}},
                                                   {2.9, companionLeftHandDown}}),
                                true};
    pose.rightArm = CompanionArm{track<QPointF>(t, {{1.65, companionRightHandDown},
                                                    {1.95, {122, 44}},
                                                    {2.15, {122, 44}},
                                                    {2.55, {122, 60}},
                                                    {2.9, companionRightHandDown}}),
                                 true};
    return frame;
}

AnimationFrame maskIdle(double t) {
    AnimationFrame frame;
    CompanionPose &pose = frame.pose;
    pose.eyesOpen = 0;
    pose.eyeMask = 1;
    pose.headTilt = 5;
    pose.leftArm = restingLeft();
    pose.rightArm = restingRight();
    // A sleepy "z" drifts up from her head and fades, once per loop.
    constexpr double start = 0.8;
    constexpr double drift = 1.4;
    const double rise = std::clamp((t - start) / drift, 0.0, 1.0);
    QColor mark = companionPropPink;
    mark.setAlphaF(float(bump(t, start, drift)));
    if (mark.alphaF() > 0) {
        pose.props.push_back(heldProp(companionSleepMark(), mark, QPointF(128 + 18 * rise, 28 - 34 * rise),
                                      -12 + 10 * rise, 1.1 + 0.6 * rise));
    }
    return frame;
}

// Fruit: holds up an apple beside her face, takes a bite, chews happily and keeps it at her chest.
AnimationFrame fruitAppleAt(AnimationFrame frame, QPointF hand, qreal degrees, qreal bitten) {
    frame.pose.rightArm = CompanionArm{hand, true};
    const QPointF at = hand + QPointF(4, -9);
    frame.pose.props.push_back(heldProp(companionApple(bitten), appleRed, at, degrees));
    frame.pose.props.push_back(heldProp(companionAppleLeaf(), appleLeafGreen, at, degrees));
    return frame;
}

AnimationFrame fruitIntro(double t) {
    AnimationFrame frame;
    enter(frame, t);
    CompanionPose &pose = frame.pose;
    const QPointF hand = track<QPointF>(
        t,
        {{0.9, chestHand}, {1.35, {118, 102}}, {1.6, {118, 102}}, {1.95, {93, 97}}, {2.1, {93, 97}}, {2.5, chestHand}});
    const qreal degrees = track<qreal>(t, {{0.9, 0}, {1.35, 12}, {1.6, 12}, {1.95, -8}, {2.5, 0}});
    pose.headTilt = track<qreal>(t, {{0.9, 0}, {1.35, 5}, {1.6, 5}, {1.95, 0}});
    pose.mouthOpen = track<qreal>(t, {{1.6, 0}, {1.9, 0.8}, {2.0, 0}}) + 0.35 * bump(t, 2.15, 0.2) +
                     0.35 * bump(t, 2.4, 0.2) + 0.3 * bump(t, 2.65, 0.2);
    pose.eyesOpen = track<qreal>(t, {{1.95, 1}, {2.1, 0}, {2.7, 0}, {2.9, 1}});
    pose.smile = track<qreal>(t, {{1.2, 0}, {1.4, 0.6}, {1.7, 0}, {2.7, 0}, {2.95, 0.7}});
    pose.leftArm = restingLeft();
    return fruitAppleAt(frame, hand, degrees, track<qreal>(t, {{1.95, 0}, {2.02, 1}}));
}

AnimationFrame fruitIdle(double t) {
    AnimationFrame frame;
    CompanionPose &pose = frame.pose;
    pose.smile = 0.7;
    pose.eyesOpen = 1 - blinking(t);
    pose.leftArm = restingLeft();
    // She raises the bitten apple a little, looks at it, and lowers it again.
    const double lift = bump(t, gestureStart, gestureSeconds);
    pose.headTilt = 3 * lift;
    return fruitAppleAt(frame, chestHand + QPointF(2 * lift, -5 * lift), 8 * lift, 1);
}

// Stretch: raises both arms, leans to one side and the other, and lowers them again.
AnimationFrame stretchIntro(double t) {
    AnimationFrame frame;
    enter(frame, t);
    CompanionPose &pose = frame.pose;
    const double up = track<double>(t, {{0.9, 0}, {1.4, 1}, {2.75, 1}, {3.15, 0}});
    pose.leftArm = CompanionArm{companionLeftHandDown + (QPointF(14, 96) - companionLeftHandDown) * up, true};
    pose.rightArm = CompanionArm{companionRightHandDown + (QPointF(146, 96) - companionRightHandDown) * up, true};
    pose.lean = track<qreal>(t, {{1.35, 0}, {1.8, -10}, {1.95, -10}, {2.45, 10}, {2.6, 10}, {3.0, 0}});
    pose.headTilt = pose.lean * 0.5;
    pose.breath = up;
    pose.eyesOpen = track<qreal>(t, {{1.1, 1}, {1.3, 0}, {2.8, 0}, {3.05, 1}});
    pose.mouthOpen = 0.3 * bump(t, 1.3, 1.4);
    pose.smile = track<qreal>(t, {{2.7, 0}, {3.0, 0.7}});
    return frame;
}

AnimationFrame stretchIdle(double t) {
    AnimationFrame frame;
    CompanionPose &pose = frame.pose;
    pose.smile = 0.7;
    pose.eyesOpen = 1 - blinking(t);
    // A slow roll of the head to one side and back, loosening the neck.
    pose.headTilt = 6 * bump(t, gestureStart, gestureSeconds);
    pose.leftArm = restingLeft();
    pose.rightArm = restingRight();
    return frame;
}

struct Animation {
    const char *name;
    double introSeconds;
    AnimationFrame (*intro)(double);
    AnimationFrame (*idle)(double);
};

const Animation animations[] = {
    {"water", 3.0, waterIntro, waterIdle},
    {"mask", 3.2, maskIntro, maskIdle},
    {"fruit", 3.2, fruitIntro, fruitIdle},
    {"stretch", 3.4, stretchIntro, stretchIdle},
};

const Animation *animationNamed(const QString &name) {
    for (const Animation &animation : animations) {
        if (name == QLatin1String(animation.name)) {
            return &animation;
        }
    }
    return nullptr;
}

} // namespace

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
    if (!animation) {
        return {};
    }
    return clip == Clip::intro ? animation->intro(seconds) : animation->idle(seconds);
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
        paintCompanionFigure(layerPainter, frame.pose);
    }
    painter.setOpacity(std::min<qreal>(frame.opacity, 1));
    painter.drawImage(stageRect.topLeft(), withLegibleEdge(layer));
}
