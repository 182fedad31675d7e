#pragma once

#include "platform/MediaProbe.h"
#include "platform/PlaybackCopy.h"

#include <memory>

class FrameStream;

// The FFmpeg side of the program: package checks and decoding. The program loads it as a module on first
// use, so an idle Restova maps none of FFmpeg's libraries; tests and tools link the same code directly.
struct MediaModuleFunctions {
    int version = 0;
    Result<VideoProbe, ProbeError> (*probeVideo)(QIODevice &device, const ProbeLimits &limits) = nullptr;
    Result<VideoProbe, ProbeError> (*probeVideoFile)(const QString &path, const ProbeLimits &limits) = nullptr;
    std::shared_ptr<FrameStream> (*acquireFrameStream)(const QString &path, bool repeats) = nullptr;
    PlaybackCopyOutcome (*preparePlaybackCopy)(const QString &source) = nullptr;
};

// Bumped whenever MediaModuleFunctions or a type it passes changes shape.
inline constexpr int mediaModuleVersion = 4;
inline constexpr char mediaModuleFileName[] = "restova-media.so";
inline constexpr char mediaModuleEntry[] = "restova_media_module";
