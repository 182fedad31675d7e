#include "Pictures.h"

#include <array>
#include <cstdlib>

bool near(QRgb pixel, const QColor &colour, int tolerance) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Where a rectangle of the 1920 x 1080 built-in videos lands on an output: aspect fill, centred.
QRect onOutput(const QRectF &inFrame, double scale) {
    const double fill = 1280.0 / 1920.0 * scale;
    return QRectF(inFrame.topLeft() * fill, inFrame.size() * fill).toAlignedRect();
}

int pixelsNotOf(const QImage &image, const QColor &colour, const QRect &excluded) {
    int count = 0;
    // The top strip may hold a panel or bar of the desktop's.
    const int top = 40 * image.width() / 1280;
    for (int y = top; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += excluded.contains(x, y) || near(image.pixel(x, y), colour, 2) ? 0 : 1;
        }
    }
    return count;
}

int pixelsOf(const QImage &image, const QRect &area, const QColor &colour, int tolerance) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += near(image.pixel(x, y), colour, tolerance) ? 1 : 0;
        }
    }
    return count;
}

// The mean width, in the screenshot's own pixels, of the figure's outline where it meets the window
// colour: along each row, at each step from the window colour into the figure, the pixels that are
// a blend of the two (between 15 % and 85 % of the way to the colour a few pixels further in).
double outlineWidth(const QImage &shot, const QRect &area, const QColor &window) {
    const auto channels = [](QRgb p) {
        return std::array<double, 3>{double(qRed(p)), double(qGreen(p)), double(qBlue(p))};
    };
    const auto bg = channels(window.rgb());
    const int depth = std::max(4, shot.width() / 320);
    qint64 blended = 0;
    qint64 edges = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left() + 1; x + depth + 8 <= area.right(); ++x) {
            if (!near(shot.pixel(x - 1, y), window, 2) || near(shot.pixel(x, y), window, 2)) {
                continue;
            }
            const auto inside = channels(shot.pixel(x + depth + 2, y));
            double span = 0;
            for (int c = 0; c < 3; ++c) {
                span += (inside[c] - bg[c]) * (inside[c] - bg[c]);
            }
            if (span < 80.0 * 80.0) {
                continue; // too close to the window colour to tell a blend
            }
            int width = 0;
            for (int k = 0; k < depth + 2; ++k) {
                const auto p = channels(shot.pixel(x + k, y));
                double along = 0;
                for (int c = 0; c < 3; ++c) {
                    along += (p[c] - bg[c]) * (inside[c] - bg[c]);
                }
                const double fraction = along / span;
                if (fraction >= 0.85) {
                    break;
                }
                width += fraction > 0.15 ? 1 : 0;
            }
            blended += width;
            ++edges;
        }
    }
    return edges > 0 ? double(blended) / double(edges) : -1.0;
}

// How often the outline crosses inside a 2x2 block of pixels rather than between blocks: near 0
// for a picture enlarged twice by repeating pixels, about one half for one drawn in the pixels.
double splitBlockShare(const QImage &shot, const QRect &area, const QColor &window) {
    qint64 split = 0;
    qint64 outline = 0;
    for (int y = area.top() & ~1; y + 1 <= area.bottom(); y += 2) {
        for (int x = area.left() & ~1; x + 1 <= area.right(); x += 2) {
            int background = 0;
            for (const QPoint &p : {QPoint(x, y), QPoint(x + 1, y), QPoint(x, y + 1), QPoint(x + 1, y + 1)}) {
                background += near(shot.pixel(p), window, 2) ? 1 : 0;
            }
            split += background > 0 && background < 4 ? 1 : 0;
            // Where the next block along is background on one side and figure on the other.
            if (x + 3 <= area.right()) {
                const bool here = near(shot.pixel(x + 1, y), window, 2);
                const bool next = near(shot.pixel(x + 2, y), window, 2);
                outline += here != next ? 1 : 0;
            }
        }
    }
    return outline + split > 0 ? double(split) / double(outline + split) : 0.0;
}
