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
    // The next frame: the previous one with patch (straight RGBA8888) put at place; a null patch repeats it.
    // The movie starts fully transparent.
    std::optional<QString> write(const QImage &patch, const QRect &place);
    // Flushes the encoder and the file; only a movie that finished is complete.
    std::optional<QString> finish();

private:
    struct State;
    std::unique_ptr<State> state;
};
