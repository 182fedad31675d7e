/*
 * Renders status icons and judges them by counting pixels, with no reference pictures. A flat base
 * image, or a null one, goes through statusIconImage, and two pixel tests then pick out the
 * badge's near-white fill and its dark outline. The base colour passes neither test, so a base
 * image adds to neither count. Further tests check the sizes that statusIcon offers and write a
 * PNG sheet for viewing.
 */
#include "shell/StatusIconArt.h"
#include "shell/StatusMenu.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

const QColor baseColour(0x3A, 0x7B, 0xD5);

QImage baseImage() {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(baseColour);
    return image;
}

// The base colour has red 58 and fails the limit of 235. Asking for full alpha leaves translucent
// edge pixels out of the fill.
bool isBadgeFill(QRgb pixel) {
    return qAlpha(pixel) == 255 && qRed(pixel) > 235 && qGreen(pixel) > 235 && qBlue(pixel) > 235;
}
// Green 123 keeps the base colour out. Slightly translucent outline pixels still count, down to
// alpha 201.
bool isOutline(QRgb pixel) {
    return qAlpha(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// Bounding box of the badge's white fill.
QRect fillBounds(const QImage &image) {
    // Uniting a null rectangle with another gives the other, so the first hit sets the bounds.
    // With no hit the result stays empty, which a caller must check before measuring it.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isBadgeFill(image.pixel(x, y))) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

int count(const QImage &image, bool (*test)(QRgb)) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += test(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return n;
}

// The shares scale with the size under test: 0.55 of 16 px is 8.8, so the fill must span at least
// 9 rows, and 0.6 is 9.6, so at least 10 columns.
struct BadgeCase {
    const char *name;
    StatusIcon icon;
    // The fill's least height and width as a share of the icon.
    double minHeight;
    double minWidth;
};

class BadgeArt : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(BadgeArt, digitsAreLargeOutlinedAndInsideTheIcon) {
    const BadgeCase &c = GetParam();
    for (const int size : {16, 22, 24}) {
        for (const bool withBase : {true, false}) {
            const QImage image =
                statusIconImage(withBase ? baseImage() : QImage(), c.icon, size).convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), QSize(size, size));
            const QRect fill = fillBounds(image);
            SCOPED_TRACE(std::to_string(size) + (withBase ? " px with image" : " px without image"));
            ASSERT_FALSE(fill.isEmpty());
            EXPECT_GE(fill.height(), c.minHeight * size);
            EXPECT_GE(fill.width(), c.minWidth * size);
            EXPECT_TRUE(QRect(0, 0, size, size).contains(fill));
            // An outline around the fill keeps it readable on light and dark panels.
            EXPECT_GE(count(image, isOutline), count(image, isBadgeFill) / 3);
        }
    }
}

// The case names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, BadgeArt,
                         ::testing::Values(BadgeCase{"oneDigit", StatusIcon{StatusIcon::Badge::minutes, 5}, 0.55, 0.25},
                                           BadgeCase{"twoDigits", StatusIcon{StatusIcon::Badge::minutes, 48}, 0.55,
                                                     0.6},
                                           BadgeCase{"hours", StatusIcon{StatusIcon::Badge::minutes, 130}, 0.55, 0.6},
                                           BadgeCase{"paused", StatusIcon{StatusIcon::Badge::paused, 0}, 0.45, 0.35},
                                           BadgeCase{"held", StatusIcon{StatusIcon::Badge::held, 0}, 0.55, 0.35}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StatusIconArt, idleShowsTheImageAloneAndTheFallbackCupWithoutOne) {
    for (const int size : {16, 22, 24}) {
        const QImage idle = statusIconImage(baseImage(), StatusIcon{}, size).convertToFormat(QImage::Format_ARGB32);
        // Scaling a single-colour image keeps its colour, so the centre pixel can be compared
        // exactly.
        EXPECT_EQ(idle.pixel(size / 2, size / 2), baseColour.rgb());
        EXPECT_EQ(count(idle, isBadgeFill), 0);
        const QImage cup = statusIconImage(QImage(), StatusIcon{}, size).convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                opaque += qAlpha(cup.pixel(x, y)) > 128 ? 1 : 0;
            }
        }
        // At 16 px this needs at least 52 of the 256 pixels, since 256 / 5 rounds down to 51.
        EXPECT_GT(opaque, size * size / 5);
    }
}

// The held mark must not read as paused at 16 px: its fill differs from the pause bars' in most pixels.
TEST(StatusIconArt, theHeldMarkIsNotThePauseMark) {
    for (const int size : {16, 22}) {
        const QImage held = statusIconImage(baseImage(), StatusIcon{StatusIcon::Badge::held, 0}, size);
        const QImage paused = statusIconImage(baseImage(), StatusIcon{StatusIcon::Badge::paused, 0}, size);
        int differing = 0;
        int fill = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const bool inHeld = isBadgeFill(held.pixel(x, y));
                fill += inHeld ? 1 : 0;
                // Counts pixels that are white in just one of the two images. If the held mark has
                // 40 white pixels, more than 20 must differ.
                differing += inHeld != isBadgeFill(paused.pixel(x, y)) ? 1 : 0;
            }
        }
        EXPECT_GT(differing, fill / 2) << size << " px";
    }
}

TEST(StatusIconArt, theIconCarriesEveryTraySize) {
    const QIcon icon = statusIcon(QImage(), StatusIcon{StatusIcon::Badge::minutes, 7});
    QList<int> sizes;
    for (const QSize &size : icon.availableSizes()) {
        sizes << size.width();
    }
    // Lists compare by position, so order and duplicates matter here too.
    EXPECT_EQ(sizes, QList<int>({16, 22, 24, 32, 48, 64}));
}

// A sheet of every badge at tray sizes, on a light and a dark panel, kept for a look.
TEST(StatusIconArt, writesASheetToLookAt) {
    const QList<StatusIcon> icons = {StatusIcon{},
                                     StatusIcon{StatusIcon::Badge::minutes, 0},
                                     StatusIcon{StatusIcon::Badge::minutes, 5},
                                     StatusIcon{StatusIcon::Badge::minutes, 48},
                                     StatusIcon{StatusIcon::Badge::minutes, 99},
                                     StatusIcon{StatusIcon::Badge::minutes, 130},
                                     StatusIcon{StatusIcon::Badge::paused, 0},
                                     StatusIcon{StatusIcon::Badge::held, 0}};
    const int scale = 4;
    // Eight cells by four rows, each 30 units square at 4 pixels per unit, give 960 by 480. The
    // image starts uninitialised, and the four row fills cover all of it.
    QImage sheet(icons.size() * 30 * scale, 4 * 30 * scale, QImage::Format_RGB32);
    QPainter painter(&sheet);
    const QColor panels[] = {QColor(0xF2, 0xF2, 0xF2), QColor(0x2B, 0x2B, 0x2B)};
    int row = 0;
    for (const QColor &panel : panels) {
        for (const bool withBase : {true, false}) {
            painter.fillRect(QRect(0, row * 30 * scale, sheet.width(), 30 * scale), panel);
            for (int i = 0; i < icons.size(); ++i) {
                // Rendered at 22 px and enlarged four times only while drawing, so single pixels
                // can be seen. A margin of 4 units on each side fills up the 30-unit cell.
                const QImage image = statusIconImage(withBase ? baseImage() : QImage(), icons[i], 22);
                painter.drawImage(
                    QRect(i * 30 * scale + 4 * scale, row * 30 * scale + 4 * scale, 22 * scale, 22 * scale), image);
            }
            ++row;
        }
    }
    painter.end();
    // The macro must be a string literal for this joining to compile, and the folder must exist,
    // because saving an image does not create it.
    const QString path = QStringLiteral(RESTOVA_BINARY_DIR "/tests/shell/status-icons.png");
    EXPECT_TRUE(sheet.save(path));
}

} // namespace
