#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSize>
#include <QTransform>

#include <optional>
#include <vector>

class QPainter;

// The companion's vector figure, shared by the reminder card and the generated built-in media.
// Coordinates are those of the 160 × 190 drawing area, y growing downward.

inline const QSize companionSize(160, 190);
// The front panel reaches this far below the drawing area; it is drawn, not clipped.
inline constexpr int companionOverhang = 13;

inline const QColor companionDark = QColor::fromRgbF(0.16f, 0.13f, 0.22f);
inline const QColor companionSleeve = QColor::fromRgbF(0.23f, 0.19f, 0.31f);
inline const QColor companionSkin = QColor::fromRgbF(1.0f, 0.86f, 0.79f);
inline const QColor companionPropWhite = QColor::fromRgbF(1.0f, 1.0f, 1.0f);
inline const QColor companionPropPink = QColor::fromRgbF(1.0f, 0.69f, 0.82f);

// The card's prop glyphs (cup on a saucer, moon with sleep marks, leaf, figure cooling down,
// sparkles), placed in the lower right of the area and sized like a 42-point symbol.
enum class CompanionGlyph { cupAndSaucer, moonWithSleepMarks, leaf, figureCoolingDown, sparkles };
QPainterPath companionGlyph(CompanionGlyph glyph);

// Props held in a hand, centred on the origin (where the hand grips them).
QPainterPath companionCup();
QPainterPath companionApple(qreal bitten); // 0 whole, 1 with a bite taken out
QPainterPath companionAppleLeaf();
QPainterPath companionSleepMark(); // one "z"

// A shape drawn in the prop's style: flat fill with a soft shadow.
struct CompanionProp {
    QPainterPath shape;
    QColor color;
    QTransform transform; // area coordinates
    bool shadow = true;
    bool inFront = true; // false: between the body and the arms
};

// An arm from its shoulder to the hand; the elbow bends away from the body (or toward it).
struct CompanionArm {
    QPointF hand;
    bool elbowOut = true;
};

// Everything that moves. The default pose is the card's figure exactly.
struct CompanionPose {
    QPointF offset;               // the whole figure, area units
    qreal lean = 0;               // degrees about the foot of the figure; positive leans right
    qreal headTilt = 0;           // degrees about the neck
    QPointF headShift;            // the head alone
    qreal breath = 0;             // 0–1: the chest rises a little and the head with it
    qreal eyesOpen = 1;           // 1 open, 0 closed (drawn as curved lids)
    qreal mouthOpen = 0;          // 0 the small capsule, 1 a round open mouth
    qreal smile = 0;              // 0–1: the closed mouth curves up
    std::optional<qreal> eyeMask; // 0 pushed up on the forehead, 1 over the eyes
    std::optional<CompanionArm> leftArm;
    std::optional<CompanionArm> rightArm;
    std::vector<CompanionProp> props;
};

// Where the shoulders are, in area coordinates of an upright figure.
inline const QPointF companionLeftShoulder(55, 146);
inline const QPointF companionRightShoulder(105, 146);
// The resting hands beside the dress.
inline const QPointF companionLeftHandDown(31, 183);
inline const QPointF companionRightHandDown(129, 183);

// Draws the figure with the drawing area's top-left corner at the painter's origin.
void paintCompanionFigure(QPainter &painter, const CompanionPose &pose);

// The card's drawing: the default pose with the glyph in its place.
CompanionPose cardPose(CompanionGlyph glyph, const QColor &glyphColor);

// The head alone (back hair, face, locks, dots, eyes, cheeks, mouth), for icons.
void paintCompanionHead(QPainter &painter, bool withCheeks = true);
