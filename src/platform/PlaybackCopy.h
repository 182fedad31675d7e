#pragma once

#include <QString>

// ProRes and PNG-in-QuickTime videos cost most of a core to decode at 1080p; a QuickTime Animation copy of the same
// pictures costs a few percent, since it stores only the rows that change. The copy is made once, in the cache
// folder (never in the package), and played in place of the source while it matches the source's version.
struct PlaybackCopyOutcome {
    enum class Kind { notNeeded, present, built, failed };
    Kind kind = Kind::notNeeded;
    QString detail; // why it failed
    double seconds = 0; // spent building
};

// Makes sure a valid copy exists when source needs one; synchronous (seconds for a 10 s 1080p clip). A copy that
// cannot be written leaves playback on the source.
PlaybackCopyOutcome preparePlaybackCopy(const QString &source);
