#pragma once

#include <atomic>

// Process-wide playback counters, read by the playback benchmark.
struct PlaybackStatistics {
    std::atomic<long> framesDecoded{0};
    std::atomic<long> framesPresented{0};
    std::atomic<long> framesLate{0};    // shown more than one frame interval after their time
    std::atomic<long> framesDropped{0}; // never shown because a later frame was already due
    std::atomic<long> framesSkipped{0}; // not decoded because playback had already passed them
    std::atomic<long long> pixelsChanged{0};   // of the frames presented: the area each asks to repaint
    std::atomic<long> framesRepeated{0};       // presented without a repaint: the same picture as the one on screen
    std::atomic<long long> pixelsConverted{0}; // in the crops of the decoded frames
    std::atomic<long long> convertingNanoseconds{0};   // CPU time the decoding threads spent converting frames
    std::atomic<long long> firstDecodedNanoseconds{0}; // monotonic clock, when the first frame was converted
};

inline PlaybackStatistics &playbackStatistics() {
    static PlaybackStatistics statistics;
    return statistics;
}
