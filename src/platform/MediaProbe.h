#pragma once

#include "platform/Result.h"

#include <QIODevice>
#include <QString>

// Bounds that keep a hostile file from costing unbounded time or memory.
struct ProbeLimits {
    qint64 readLimitBytes = qint64(64) * 1024 * 1024;
    int deadlineMilliseconds = 20000;
    qint64 maxPixels = qint64(4096) * 4096;
};

// What the first video stream of a media file says about itself.
struct VideoProbe {
    bool hasVideo = false;
    bool hasAlpha = false;
    qint64 width = 0;
    qint64 height = 0;
    // Seconds of the whole file (its longest track); the stream's own when the container has none;
    // NaN when neither knows.
    double durationSeconds = 0;
    QString codecName;
    QString pixelFormat;
};

struct ProbeError {
    enum class Kind { unreadable, noDecoder, tooLarge, tooSlow, readLimit };
    Kind kind = Kind::unreadable;
    // FFmpeg's own text for the failure, when there is one.
    QString detail;
};

// Reads the device only (no network, no other files): QuickTime/MP4 and Matroska/WebM.
Result<VideoProbe, ProbeError> probeVideo(QIODevice &device, const ProbeLimits &limits = {});
Result<VideoProbe, ProbeError> probeVideoFile(const QString &path, const ProbeLimits &limits = {});

// Loads the media code now rather than at its first use (a video scene is about to open). The program
// loads it as a module; where it is linked in there is nothing to do.
void loadMediaAhead();
