#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// Measures on screenshots of the Wayland legs.

bool near(QRgb pixel, const QColor &colour, int tolerance);

// Where a rectangle of the 1920 x 1080 built-in videos lands on a 1280 x 720 output (aspect fill,
// centred), in the output's pixels at the given scale.
QRect onOutput(const QRectF &inFrame, double scale);

// The rendered figure never leaves this part of the built-in frame once she has entered.
inline const QRect figureArea(1180, 540, 560, 420);

// Pixels not of the colour, outside the excluded rectangle and the top strip (a desktop's bar).
int pixelsNotOf(const QImage &image, const QColor &colour, const QRect &excluded);
int pixelsOf(const QImage &image, const QRect &area, const QColor &colour, int tolerance);

// The mean width, in the picture's own pixels, of the figure's outline against the window colour.
double outlineWidth(const QImage &shot, const QRect &area, const QColor &window);

// How often the outline crosses inside a 2x2 block of pixels rather than between blocks.
double splitBlockShare(const QImage &shot, const QRect &area, const QColor &window);
