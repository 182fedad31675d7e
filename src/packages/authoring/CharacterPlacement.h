#pragma once

#include <QRect>
#include <QSize>

#include <optional>

// Where an authored character stands in a package's frame, and how it is scaled there.

enum class CharacterPlace { lowerRight, lowerLeft, centre };
std::optional<CharacterPlace> characterPlaceFromRaw(const QString &raw);

enum class ScaleFilter { lanczos, neighbor };

// The part of a frame that aspect fill keeps on every display from 4:3 to 21:9 (2560×1080), so the
// built-in 1920×1080 media keep (240, 135, 1440, 810).
QRect keptArea(const QSize &frame);

// Where a character may stand: the kept area, also clear of the sides a 5:4 display (1280×1024) cuts,
// less a little air at every edge.
QRect standingRoom(const QSize &frame);

struct CharacterLayout {
    QRect target; // where the scaled character box lies in the frame
    ScaleFilter filter = ScaleFilter::lanczos;
    bool shrunkToFit = false; // the asked height would have left the kept area
};

// box: the character's bounds in its source frame; heightShare: its height as a share of the frame's.
// pixelArt: a palette animation, which an integer scale keeps sharp.
CharacterLayout layoutCharacter(const QSize &frame, const QRect &box, double heightShare, CharacterPlace place,
                                bool pixelArt);
