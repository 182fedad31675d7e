#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/version.h>
}

#include <QString>

#include <memory>
#include <optional>

// Owners for FFmpeg's objects, so every early return frees them.
struct FormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketCloser {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

using FormatPointer = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPointer = std::unique_ptr<AVCodecContext, CodecCloser>;
using PacketPointer = std::unique_ptr<AVPacket, PacketCloser>;
using FramePointer = std::unique_ptr<AVFrame, FrameCloser>;

// The native VP8/VP9 decoders drop the alpha that WebM carries beside the picture.
inline const AVCodec *decoderFor(AVCodecID id) {
    if (id == AV_CODEC_ID_VP9) {
        if (const AVCodec *codec = avcodec_find_decoder_by_name("libvpx-vp9")) {
            return codec;
        }
    }
    if (id == AV_CODEC_ID_VP8) {
        if (const AVCodec *codec = avcodec_find_decoder_by_name("libvpx")) {
            return codec;
        }
    }
    return avcodec_find_decoder(id);
}

// A decoded frame's duration in its stream's time base, 0 when unknown. FFmpeg 5.1 has only pkt_duration;
// later releases deprecate it (and 7.0 removes it) for duration.
inline int64_t decodedFrameDuration(const AVFrame *frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    return frame->duration;
#else
    return frame->pkt_duration;
#endif
}

inline QString ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Writes every packet the encoder has ready into the output; the error's text when that fails.
inline std::optional<QString> writeReadyPackets(AVCodecContext *encoder, AVPacket *packet, AVStream *stream,
                                                AVFormatContext *output) {
    while (true) {
        const int received = avcodec_receive_packet(encoder, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return std::nullopt;
        }
        if (received < 0) {
            return ffmpegErrorText(received);
        }
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (const int written = av_interleaved_write_frame(output, packet); written < 0) {
            return ffmpegErrorText(written);
        }
        if (output->pb->error < 0) {
            return ffmpegErrorText(output->pb->error);
        }
    }
}
