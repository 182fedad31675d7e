/*
 * Encodes a sequence of images into a QuickTime movie through FFmpeg. Call open() once, write()
 * for each frame in order, then finish(), which drains the encoder and completes the file. One
 * picture lives across all writes and collects the changed pixels, so each frame builds on the one
 * before. Every step returns an error text, empty on success.
 */
#include "presentation/render/MovieWriter.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <QFile>

#include <cstring>

namespace {

QString failure(const char *what, int code) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), ffmpegErrorText(code));
}

} // namespace

void OutputCloser::operator()(AVFormatContext *context) const {
    // The output context owns an open file once avio_open succeeded.
    if (context->pb) {
        avio_closep(&context->pb);
    }
    avformat_free_context(context);
}

MovieWriter::~MovieWriter() = default;

QString MovieWriter::open(const QString &path, QSize size, int framesPerSecond) {
    AVFormatContext *raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int status = avformat_alloc_output_context2(&raw, nullptr, "mov", name.constData());
    if (status < 0 || !raw) {
        return failure("cannot make a QuickTime container", status);
    }
    format.reset(raw);
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_QTRLE);
    if (!codec) {
        return QStringLiteral("FFmpeg has no QuickTime Animation encoder");
    }
    encoder.reset(avcodec_alloc_context3(codec));
    encoder->width = size.width();
    encoder->height = size.height();
    encoder->pix_fmt = AV_PIX_FMT_ARGB;
    encoder->time_base = AVRational{1, framesPerSecond};
    encoder->framerate = AVRational{framesPerSecond, 1};
    // One key frame: later frames carry only the rows that changed, and the player never seeks.
    encoder->gop_size = 100000;
    // Has to be set before the encoder opens, because that is when it decides where its header
    // data goes.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if ((status = avcodec_open2(encoder.get(), codec, nullptr)) < 0) {
        return failure("cannot open the encoder", status);
    }
    stream = avformat_new_stream(format.get(), nullptr);
    if (!stream) {
        return QStringLiteral("cannot add a video stream");
    }
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = encoder->framerate;
    // Copied only after avcodec_open2, so the stream also gets what the encoder filled in while
    // opening.
    avcodec_parameters_from_context(stream->codecpar, encoder.get());
    if ((status = avio_open(&format->pb, name.constData(), AVIO_FLAG_WRITE)) < 0) {
        return failure("cannot create the file", status);
    }
    if ((status = avformat_write_header(format.get(), nullptr)) < 0) {
        return failure("cannot write the header", status);
    }
    headerWritten = true;
    picture.reset(av_frame_alloc());
    picture->format = AV_PIX_FMT_ARGB;
    picture->width = size.width();
    picture->height = size.height();
    if ((status = av_frame_get_buffer(picture.get(), 0)) < 0) {
        return failure("cannot allocate a frame", status);
    }
    // A new frame buffer is uninitialised, and write() touches only the changed area, so
    // everything else must start out transparent. Cleared row by row because linesize may exceed
    // width * 4.
    for (int y = 0; y < size.height(); ++y) {
        std::memset(picture->data[0] + std::ptrdiff_t(y) * picture->linesize[0], 0, size_t(size.width()) * 4);
    }
    packet.reset(av_packet_alloc());
    return {};
}

// changed must cover every pixel that differs from the previously written frame; a difference
// outside it never reaches the movie.
QString MovieWriter::write(const QImage &frame, const QRect &changed) {
    if (!picture || frame.size() != QSize(picture->width, picture->height) ||
        frame.format() != QImage::Format_ARGB32_Premultiplied) {
        return QStringLiteral("frame of the wrong size or format");
    }
    // The encoder may still hold the previous frame's buffer.
    int status = av_frame_make_writable(picture.get());
    if (status < 0) {
        return failure("cannot write the frame", status);
    }
    // An empty intersection has its bottom above its top, so no row is copied and the previous
    // picture is encoded again.
    const QRect rows = changed.intersected(frame.rect());
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        auto *out = reinterpret_cast<uint32_t *>(picture->data[0] + std::ptrdiff_t(y) * picture->linesize[0]);
        // On a little-endian machine the opaque pixel 0xFF102030 lies in memory as 30 20 10 FF;
        // swapping makes it FF 10 20 30.
        for (int x = rows.left(); x <= rows.right(); ++x) {
            // QuickTime Animation stores straight alpha, bytes A, R, G, B.
            out[x] = __builtin_bswap32(qUnpremultiply(in[x]));
        }
    }
    // Counted in frames, the encoder's time base: at 30 frames per second, 45 means 1.5 seconds.
    picture->pts = nextPts++;
    return encode(picture.get());
}

// Sends one frame and writes out whatever packets are ready, which may be none. A null frame tells
// the encoder that no more will come.
QString MovieWriter::encode(AVFrame *frame) {
    int status = avcodec_send_frame(encoder.get(), frame);
    if (status < 0) {
        return failure("cannot encode", status);
    }
    while ((status = avcodec_receive_packet(encoder.get(), packet.get())) >= 0) {
        packet->duration = 1;
        // The muxer may pick a different stream time base when the header is written. With 1/30 in
        // the encoder and 1/15360 in the stream, a duration of 1 becomes 512.
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if ((status = av_interleaved_write_frame(format.get(), packet.get())) < 0) {
            return failure("cannot write a frame", status);
        }
    }
    // EAGAIN means the encoder wants another frame and EOF that it is drained; both end the loop
    // normally.
    if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
        return failure("cannot encode", status);
    }
    return {};
}

QString MovieWriter::finish() {
    if (!headerWritten) {
        return QStringLiteral("the movie was never opened");
    }
    // Packets still held by the encoder must be written before the trailer, which completes the
    // file's index.
    if (QString error = encode(nullptr); !error.isEmpty()) {
        return error;
    }
    const int status = av_write_trailer(format.get());
    format.reset();
    // Makes a second finish() return an error instead of using the released context.
    headerWritten = false;
    return status < 0 ? failure("cannot finish the file", status) : QString();
}
