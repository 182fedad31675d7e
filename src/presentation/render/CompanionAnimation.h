#pragma once

#include "presentation/render/CompanionRig.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// The built-in actions' animations: poses over time and where the figure stands in the frame.

inline const QSize movieSize(1920, 1080);
inline constexpr int movieFramesPerSecond = 30;

// Every aspect-fill crop of a 16:9 frame for 4:3 up to 21:9 displays keeps this centre part.
inline const QRect keptArea(240, 135, 1440, 810);
// Pixels per unit of the companion's SVG: the standing figure is about a quarter of the frame's height.
inline constexpr qreal figureScale = 1.1;
// Where the SVG's top-left corner is in the frame: her feet (150, 300) stand at (1480, 925).
inline const QPointF figureOrigin(1315, 595);
// All that any frame draws lies inside this rectangle; the rest of every frame is transparent.
inline const QRect stageRect(1070, 520, 680, 480);

// The companion's art (data/companion/companion.svg), read once before any frame is painted.
bool loadCompanionArt(const QString &svgPath, QString *error);
const CompanionRig &companionArt();

// One moment of an animation.
struct AnimationFrame {
    RigPose pose;
    qreal opacity = 1;
};

enum class Clip { intro, idle };

// The resource names of the built-in actions that have media: "water", "mask", "fruit", "stretch".
QStringList animatedActions();
bool isAnimatedAction(const QString &resourceName);

double clipSeconds(const QString &resourceName, Clip clip);
int clipFrameCount(const QString &resourceName, Clip clip);
AnimationFrame animationFrame(const QString &resourceName, Clip clip, double seconds);

// A thin two-tone edge round the figure keeps it readable on any desktop: the dark inner band
// against light windows, the light outer band against dark ones. Widths in pixels of the movie.
inline constexpr qreal legibleEdgeDark = 2.0;
inline constexpr qreal legibleEdgeLight = 3.5;
inline const QColor legibleEdgeDarkColor = QColor::fromRgbF(0.16f, 0.13f, 0.22f, 0.9f);
inline const QColor legibleEdgeLightColor = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.6f);
// The figure (on a transparent image) with that edge drawn round it.
QImage withLegibleEdge(const QImage &figure);

// Paints a frame onto a transparent movie-sized image; only stageRect is touched.
void paintAnimationFrame(QImage &image, const AnimationFrame &frame);
