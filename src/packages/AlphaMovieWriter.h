#pragma once

#include <QImage>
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
    // frame: straight RGBA8888 of the movie's size.
    std::optional<QString> write(const QImage &frame);
    // Flushes the encoder and the file; only a movie that finished is complete.
    std::optional<QString> finish();

private:
    struct State;
    std::unique_ptr<State> state;
};
