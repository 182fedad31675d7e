#pragma once

#include "media/FfmpegSupport.h"

#include <QImage>
#include <QString>

struct OutputCloser {
    void operator()(AVFormatContext *context) const;
};

// Writes QuickTime Animation (qtrle, ARGB) movies with straight alpha, one frame at a time.
class MovieWriter {
public:
    MovieWriter() = default;
    ~MovieWriter();
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;

    // An empty text on success, else what failed.
    QString open(const QString &path, QSize size, int framesPerSecond);
    // frame: premultiplied ARGB32 of the movie's size; only rows inside changed differ from the previous frame.
    QString write(const QImage &frame, const QRect &changed);
    QString finish();

private:
    QString encode(AVFrame *frame);

    std::unique_ptr<AVFormatContext, OutputCloser> format;
    CodecPointer encoder;
    FramePointer picture;
    PacketPointer packet;
    AVStream *stream = nullptr;
    int64_t nextPts = 0;
    bool headerWritten = false;
};
