#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// Writes a QuickTime Animation (qtrle, argb) movie at a constant frame rate, frame by frame.
class AlphaMovieWriter {
public:
    AlphaMovieWriter();
    ~AlphaMovieWriter();
    AlphaMovieWriter(const AlphaMovieWriter &) = delete;
    AlphaMovieWriter &operator=(const AlphaMovieWriter &) = delete;

    // FFmpeg's or the file system's words when it fails.
    std::optional<QString> open(const QString &path, const QSize &size, int framesPerSecond);
    // The next frame: fully transparent but for patch (straight RGBA8888) at place, which is the same for every
    // frame of a movie; a null patch repeats the previous frame.
    std::optional<QString> write(const QImage &patch, const QRect &place);
    // Flushes the encoder and the file; only a movie that finished is complete.
    std::optional<QString> finish();

private:
    struct State;
    std::unique_ptr<State> state;
};
