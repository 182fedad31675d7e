#include "packages/authoring/AlphaMovieWriter.h"

#include "media/FfmpegSupport.h"

#include <QFile>

#include <cstring>

struct AlphaMovieWriter::State {
    struct OutputCloser {
        void operator()(AVFormatContext *context) const {
            if (context && context->pb) {
                avio_closep(&context->pb);
            }
            avformat_free_context(context);
        }
    };

    std::unique_ptr<AVFormatContext, OutputCloser> output;
    CodecPointer encoder;
    PacketPointer packet;
    // Two canvases in turn: the encoder keeps the frame it last got, the other one is free to draw on.
    FramePointer canvases[2];
    int drawn = 0;
    AVStream *stream = nullptr;
    QSize size;
    int64_t nextPts = 0;
    bool headerWritten = false;

    std::optional<QString> drain() { return writeReadyPackets(encoder.get(), packet.get(), stream, output.get()); }
};

AlphaMovieWriter::AlphaMovieWriter() : state(std::make_unique<State>()) {}
AlphaMovieWriter::~AlphaMovieWriter() = default;

std::optional<QString> AlphaMovieWriter::open(const QString &path, const QSize &size, int framesPerSecond) {
    AVFormatContext *raw = nullptr;
    const int allocated = avformat_alloc_output_context2(&raw, nullptr, "mov", nullptr);
    if (allocated < 0 || !raw) {
        return ffmpegErrorText(allocated);
    }
    state->output.reset(raw);
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_QTRLE);
    if (!codec) {
        return QStringLiteral("qtrle");
    }
    state->encoder.reset(avcodec_alloc_context3(codec));
    state->packet.reset(av_packet_alloc());
    state->stream = avformat_new_stream(raw, nullptr);
    if (!state->encoder || !state->packet || !state->stream) {
        return ffmpegErrorText(AVERROR(ENOMEM));
    }
    AVCodecContext *encoder = state->encoder.get();
    encoder->width = size.width();
    encoder->height = size.height();
    encoder->pix_fmt = AV_PIX_FMT_ARGB;
    encoder->time_base = AVRational{1, framesPerSecond};
    encoder->framerate = AVRational{framesPerSecond, 1};
    // One key frame: every later frame stores only the lines that changed (the built-in media do the same).
    encoder->gop_size = 100000;
    if (raw->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (const int opened = avcodec_open2(encoder, codec, nullptr); opened < 0) {
        return ffmpegErrorText(opened);
    }
    if (const int copied = avcodec_parameters_from_context(state->stream->codecpar, encoder); copied < 0) {
        return ffmpegErrorText(copied);
    }
    state->stream->time_base = encoder->time_base;
    state->stream->avg_frame_rate = encoder->framerate;
    if (const int opened = avio_open(&raw->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE); opened < 0) {
        return ffmpegErrorText(opened);
    }
    if (const int header = avformat_write_header(raw, nullptr); header < 0) {
        return ffmpegErrorText(header);
    }
    state->headerWritten = true;
    state->size = size;
    for (FramePointer &canvas : state->canvases) {
        canvas.reset(av_frame_alloc());
        if (!canvas) {
            return ffmpegErrorText(AVERROR(ENOMEM));
        }
        canvas->format = AV_PIX_FMT_ARGB;
        canvas->width = size.width();
        canvas->height = size.height();
        if (const int allocated = av_frame_get_buffer(canvas.get(), 0); allocated < 0) {
            return ffmpegErrorText(allocated);
        }
        for (int y = 0; y < size.height(); ++y) {
            std::memset(canvas->data[0] + qsizetype(y) * canvas->linesize[0], 0, size_t(4) * size_t(size.width()));
        }
    }
    return std::nullopt;
}

std::optional<QString> AlphaMovieWriter::write(const QImage &patch, const QRect &place) {
    AVFrame *canvas = state->canvases[state->drawn].get();
    if (!patch.isNull()) {
        // Every patch of a movie covers the same place and nothing is drawn elsewhere, so the canvas not
        // held by the encoder becomes the next frame by drawing the patch alone.
        state->drawn = 1 - state->drawn;
        canvas = state->canvases[state->drawn].get();
        if (const int writable = av_frame_make_writable(canvas); writable < 0) {
            return ffmpegErrorText(writable);
        }
        const QRect area = place & QRect(QPoint(0, 0), state->size);
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const uchar *from = patch.constScanLine(y - place.top()) + qsizetype(4) * (area.left() - place.left());
            uint8_t *to = canvas->data[0] + qsizetype(y) * canvas->linesize[0] + qsizetype(4) * area.left();
            for (int x = 0; x < area.width(); ++x, from += 4, to += 4) {
                to[0] = from[3];
                to[1] = from[0];
                to[2] = from[1];
                to[3] = from[2];
            }
        }
    }
    canvas->pts = state->nextPts++;
    if (const int sent = avcodec_send_frame(state->encoder.get(), canvas); sent < 0) {
        return ffmpegErrorText(sent);
    }
    return state->drain();
}

std::optional<QString> AlphaMovieWriter::finish() {
    if (const int sent = avcodec_send_frame(state->encoder.get(), nullptr); sent < 0) {
        return ffmpegErrorText(sent);
    }
    if (auto problem = state->drain()) {
        return problem;
    }
    if (const int trailer = av_write_trailer(state->output.get()); trailer < 0) {
        return ffmpegErrorText(trailer);
    }
    avio_flush(state->output->pb);
    const int error = state->output->pb->error;
    const int closed = avio_closep(&state->output->pb);
    if (error < 0) {
        return ffmpegErrorText(error);
    }
    if (closed < 0) {
        return ffmpegErrorText(closed);
    }
    return std::nullopt;
}
