#pragma once

#include <QString>

#include <optional>

// Encoders of the fixture videos; the first four carry alpha as FFmpeg 5.1 decodes it.
enum class FixtureCodec {
    quickTimeAnimation, // qtrle, argb
    png,                // PNG in QuickTime, rgba
    prores4444,         // prores_ks, yuva444p10le
    vp9Alpha,           // libvpx-vp9 yuva420p in WebM, named .mov as a package needs
    h264,               // opaque
    audioOnly,          // AAC in QuickTime, no video track
};

struct FixtureVideo {
    FixtureCodec codec = FixtureCodec::quickTimeAnimation;
    int width = 64;
    int height = 48;
    double seconds = 1.0;
    int frameRate = 10;
    // A second, silent audio track of this many seconds; 0 for none (QuickTime codecs only).
    double audioSeconds = 0;
    // An opaque square that moves on each frame, so no frame repeats the one before (QuickTime codecs only).
    bool moving = false;
};

QString fixtureCodecName(FixtureCodec codec);

// Encodes with the ffmpeg command (once per distinct video per process, then copied).
// Returns the reason when it fails.
std::optional<QString> writeFixtureVideo(const QString &path, const FixtureVideo &video);
