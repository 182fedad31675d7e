/*
 * Works out where a character may stand in a frame and how large it is drawn there. The frame is
 * narrowed first to the kept area, then to the standing room; the layout scales the character's
 * box into that room and sets it in a lower corner or the centre.
 */
#include "packages/authoring/CharacterPlacement.h"

#include <QString>

#include <algorithm>
#include <cmath>

std::optional<CharacterPlace> characterPlaceFromRaw(const QString &raw) {
    if (raw == QLatin1String("lower-right")) {
        return CharacterPlace::lowerRight;
    }
    if (raw == QLatin1String("lower-left")) {
        return CharacterPlace::lowerLeft;
    }
    if (raw == QLatin1String("centre") || raw == QLatin1String("center")) {
        return CharacterPlace::centre;
    }
    return std::nullopt;
}

QRect keptArea(const QSize &frame) {
    // Narrowest display 4:3 crops the sides, widest 2560×1080 crops top and bottom.
    const int width = std::min(frame.width(), int(std::floor(frame.height() * 4.0 / 3.0)));
    const int height = std::min(frame.height(), int(std::floor(frame.width() * 1080.0 / 2560.0)));
    return {(frame.width() - width) / 2, (frame.height() - height) / 2, width, height};
}

QRect standingRoom(const QSize &frame) {
    const QRect kept = keptArea(frame);
    // For 1920×1080 the kept width is 1440 and 5:4 allows 1350, so the clear area is (285, 135,
    // 1350, 810); the margin of 32 then leaves (317, 167, 1286, 746).
    const int fiveByFour = std::min(kept.width(), int(std::floor(frame.height() * 5.0 / 4.0)));
    const QRect clear((frame.width() - fiveByFour) / 2, kept.top(), fiveByFour, kept.height());
    // A little air between the character and the edge, as the built-in figure has.
    const int margin = std::max(1, int(std::lround(frame.height() * 0.03)));
    return clear.adjusted(margin, margin, -margin, -margin);
}

CharacterLayout layoutCharacter(const QSize &frame, const QRect &box, double heightShare, CharacterPlace place,
                                bool pixelArt) {
    CharacterLayout layout;
    const QRect room = standingRoom(frame);

    // The box must not be empty: its height here, and its width below, are divisors.
    double scale = frame.height() * heightShare / box.height();
    if (box.width() * scale > room.width() || box.height() * scale > room.height()) {
        scale = std::min(double(room.width()) / box.width(), double(room.height()) / box.height());
        layout.shrunkToFit = true;
    }
    const double whole = std::round(scale);
    // A scale of 3.0 qualifies, 2.5 does not, and 1 stays with Lanczos. After a shrink the test
    // sees the reduced scale.
    if (pixelArt && whole >= 2 && std::abs(scale - whole) < 1e-9) {
        layout.filter = ScaleFilter::neighbor;
    }
    const int width = std::clamp(int(std::lround(box.width() * scale)), 1, room.width());
    const int height = std::clamp(int(std::lround(box.height() * scale)), 1, room.height());

    QPoint topLeft;
    switch (place) {
    case CharacterPlace::lowerRight:
        // QRect::right() and bottom() name the last pixel inside the rectangle, hence the + 1.
        topLeft = QPoint(room.right() + 1 - width, room.bottom() + 1 - height);
        break;
    case CharacterPlace::lowerLeft:
        topLeft = QPoint(room.left(), room.bottom() + 1 - height);
        break;
    case CharacterPlace::centre:
        topLeft = QPoint(room.left() + (room.width() - width) / 2, room.top() + (room.height() - height) / 2);
        break;
    }
    layout.target = QRect(topLeft, QSize(width, height));
    return layout;
}
