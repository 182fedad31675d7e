#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// One decoded picture of an author's animation, straight (not premultiplied) RGBA.
struct AnimationFrame {
    QImage image; // Format_RGBA8888
    double seconds = 0;
    double duration = 0; // until the next frame; 0 when unknown
};

enum class ReadProblem { unreadable, notAnimation, noAlpha };

struct ReadFailure {
    bool failed = false;
    ReadProblem problem = ReadProblem::unreadable;
    QString detail; // FFmpeg's or the file system's own words, when there are any
};

// Streams the frames of an animation, one at a time: a file FFmpeg decodes (GIF, APNG, WebM/Matroska
// VP8/VP9 with alpha, QuickTime), an animated WebP (which FFmpeg 5.1 cannot decode), or a folder of
// PNG frames sorted by name. Open it again for a second pass.
class AnimationReader {
public:
    virtual ~AnimationReader() = default;

    // framesPerSecond: the pace of a PNG folder.
    static std::unique_ptr<AnimationReader> open(const QString &path, double framesPerSecond, ReadFailure *failure);

    virtual QSize size() const = 0;
    // A palette animation (GIF), whose hard pixels an integer scale keeps.
    virtual bool isPalette() const { return false; }
    // Frames the input says it has; 0 when it does not say.
    virtual int frameCountHint() const { return 0; }
    // The next frame, or nothing at the end; a decoding error ends the stream and sets failure.
    virtual std::optional<AnimationFrame> next(ReadFailure *failure) = 0;
    // The next frame's alpha only (Format_Alpha8), for the pass that finds the character.
    virtual std::optional<AnimationFrame> nextAlpha(ReadFailure *failure);
    // The next frame cut to box (RGBA8888 of the box's size), for the pass that encodes.
    virtual std::optional<AnimationFrame> nextCut(const QRect &box, ReadFailure *failure);
};
