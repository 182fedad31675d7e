/*
 * Inspects a video through FFmpeg and reports its size, length, codec, pixel format and alpha,
 * within limits on bytes, time and pixels. FFmpeg reads through callbacks over a QIODevice; they
 * share one IoState, which records the limit that stopped them. The work goes from cheap to
 * costly: header, stream analysis, then a trial decode only if the pixel format is still unknown.
 * A file without video yields a default VideoProbe, not an error.
 */
#include "platform/MediaProbe.h"

#include "media/FfmpegSupport.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Containers an action video may use; everything else (playlists, concat lists, raw
// streams) is refused before it can open further files.
constexpr const char *allowedFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";
constexpr int ioBufferSize = 64 * 1024;
constexpr int packetsForFirstFrame = 256;

// readSoFar counts bytes delivered, not the position: data read again after a seek counts again.
struct IoState {
    QIODevice *device = nullptr;
    qint64 readSoFar = 0;
    qint64 limit = 0;
    QDeadlineTimer deadline;
    bool limitHit = false;
    bool timedOut = false;
};

int readPacket(void *opaque, uint8_t *buffer, int size) {
    auto *state = static_cast<IoState *>(opaque);
    if (state->deadline.hasExpired()) {
        state->timedOut = true;
        return AVERROR_EXIT;
    }
    if (state->readSoFar >= state->limit) {
        state->limitHit = true;
        return AVERROR_EXIT;
    }
    // Trims the last read to the budget: with a limit of 100000, two requests for 65536 bytes
    // deliver 65536 and 34464, and a third sets limitHit.
    const qint64 wanted = std::min<qint64>(size, state->limit - state->readSoFar);
    const qint64 got = state->device->read(reinterpret_cast<char *>(buffer), wanted);
    if (got < 0) {
        return AVERROR(EIO);
    }
    // FFmpeg expects an explicit end-of-file code from a read callback, not 0.
    if (got == 0) {
        return AVERROR_EOF;
    }
    state->readSoFar += got;
    return static_cast<int>(got);
}

int64_t seekPacket(void *opaque, int64_t offset, int whence) {
    auto *state = static_cast<IoState *>(opaque);
    const qint64 size = state->device->size();
    // AVSEEK_FORCE is a flag bit mixed into whence; it is cleared so that the comparisons below
    // match.
    whence &= ~AVSEEK_FORCE;
    // A size query, which must not move the device.
    if (whence == AVSEEK_SIZE) {
        return size;
    }
    qint64 base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = state->device->pos();
        break;
    case SEEK_END:
        base = size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Only a positive offset can overflow the sum, because base is not negative.
    if ((offset > 0 && base > std::numeric_limits<qint64>::max() - offset)) {
        return AVERROR(EINVAL);
    }
    const qint64 target = base + offset;
    // Seeking exactly to the end is allowed. In a 1000-byte file, SEEK_END with -100 gives 900,
    // while -1001 is refused.
    if (target < 0 || target > size || !state->device->seek(target)) {
        return AVERROR(EINVAL);
    }
    return target;
}

// FFmpeg polls this during longer work and gives up on a nonzero result, so the deadline also
// holds between calls to readPacket.
int interrupted(void *opaque) {
    auto *state = static_cast<IoState *>(opaque);
    if (state->deadline.hasExpired()) {
        state->timedOut = true;
        return 1;
    }
    return 0;
}

// Frees the buffer through the context, since FFmpeg may have replaced the one it was given;
// avio_context_free does not free it.
struct IoCloser {
    void operator()(AVIOContext *io) const {
        if (io) {
            av_freep(&io->buffer);
        }
        avio_context_free(&io);
    }
};

// Decoder options that keep one frame within the pixel budget and on this thread.
AVDictionary *decoderOptions(const ProbeLimits &limits) {
    // The caller owns the returned dictionary and must free it, even after FFmpeg has consumed
    // entries from it.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "threads", "1", 0);
    av_dict_set_int(&options, "max_pixels", std::min<qint64>(limits.maxPixels, INT_MAX), 0);
    return options;
}

// The flags come before the code, because a stopped read may reach the caller as some other FFmpeg
// error. A timeout wins over the read limit.
ProbeError failure(const IoState &state, int code) {
    if (state.timedOut) {
        return {ProbeError::Kind::tooSlow, {}};
    }
    if (state.limitHit) {
        return {ProbeError::Kind::readLimit, {}};
    }
    return {ProbeError::Kind::unreadable, ffmpegErrorText(code)};
}

// The pixel format of the first frame the decoder produces, or AV_PIX_FMT_NONE.
int decodedPixelFormat(AVFormatContext *format, int streamIndex, const ProbeLimits &limits) {
    const AVStream *stream = format->streams[streamIndex];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) {
        return AV_PIX_FMT_NONE;
    }
    CodecPointer codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) {
        return AV_PIX_FMT_NONE;
    }
    AVDictionary *options = decoderOptions(limits);
    const int opened = avcodec_open2(codec.get(), decoder, &options);
    av_dict_free(&options);
    if (opened < 0) {
        return AV_PIX_FMT_NONE;
    }
    PacketPointer packet(av_packet_alloc());
    FramePointer frame(av_frame_alloc());
    if (!packet || !frame) {
        return AV_PIX_FMT_NONE;
    }
    bool draining = false;
    // read counts packets of the chosen stream, seen counts all passes. The second bound, 16 * 256
    // = 4096, ends the search when other streams fill the file.
    for (int read = 0, seen = 0; read < packetsForFirstFrame && seen < 16 * packetsForFirstFrame; ++seen) {
        if (!draining) {
            if (av_read_frame(format, packet.get()) < 0) {
                draining = true;
                // A null packet starts draining, so that the decoder releases frames it was
                // holding back for reordering.
                avcodec_send_packet(codec.get(), nullptr);
            } else {
                if (packet->stream_index == streamIndex) {
                    ++read;
                    avcodec_send_packet(codec.get(), packet.get());
                }
                // Needed for packets of other streams too, as each successful av_read_frame hands
                // over a reference.
                av_packet_unref(packet.get());
            }
        }
        const int received = avcodec_receive_frame(codec.get(), frame.get());
        if (received == 0) {
            return frame->format;
        }
        // EAGAIN asks for more input, which is available only while not draining.
        if (received != AVERROR(EAGAIN) || draining) {
            return AV_PIX_FMT_NONE;
        }
    }
    return AV_PIX_FMT_NONE;
}

bool isAlphaFormat(int pixelFormat) {
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// VP8/VP9 keep alpha in a side channel that only Matroska's alpha_mode tag announces.
bool hasMatroskaAlpha(const AVFormatContext *format, const AVStream *stream) {
    const AVCodecID codec = stream->codecpar->codec_id;
    if (codec != AV_CODEC_ID_VP8 && codec != AV_CODEC_ID_VP9) {
        return false;
    }
    // The demuxer name is a comma-separated list: "matroska,webm" splits into two names, and one
    // must match exactly.
    if (!QByteArray(format->iformat->name).split(',').contains("matroska")) {
        return false;
    }
    const AVDictionaryEntry *tag = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
    return tag && QByteArray(tag->value).trimmed() == "1";
}

// Skips cover art, which FFmpeg exposes as a video stream, so a music file with a cover gives -1.
int firstVideoStream(const AVFormatContext *format) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool exceedsBudget(const AVFormatContext *format, int index, const ProbeLimits &limits) {
    const AVCodecParameters *parameters = format->streams[index]->codecpar;
    // Widened before multiplying: 65536 x 65536 is 4294967296, too large for an int. A frame of
    // exactly maxPixels passes.
    return qint64(parameters->width) * qint64(parameters->height) > limits.maxPixels;
}

// The whole file's length (its longest track) decides; a video track may end before its audio.
double assetDuration(const AVFormatContext *format, const AVStream *stream) {
    if (format->duration != AV_NOPTS_VALUE) {
        // The container's duration is in microseconds: 2500000 gives 2.5 seconds. The stream's
        // own, below, is in time_base units: 90000 at 1/30000 gives 3 seconds.
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    if (stream->duration != AV_NOPTS_VALUE && stream->time_base.num > 0 && stream->time_base.den > 0) {
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace

Result<VideoProbe, ProbeError> probeVideo(QIODevice &device, const ProbeLimits &limits) {
    // Declared before io and format so that it is destroyed after them: both keep its address.
    IoState state;
    state.device = &device;
    state.limit = limits.readLimitBytes;
    state.deadline = QDeadlineTimer(limits.deadlineMilliseconds);

    auto *buffer = static_cast<unsigned char *>(av_malloc(ioBufferSize));
    if (!buffer) {
        return ProbeError{ProbeError::Kind::unreadable, ffmpegErrorText(AVERROR(ENOMEM))};
    }
    std::unique_ptr<AVIOContext, IoCloser> io(
        avio_alloc_context(buffer, ioBufferSize, 0, &state, readPacket, nullptr, seekPacket));
    if (!io) {
        // Without a context there is no IoCloser to free the buffer.
        av_free(buffer);
        return ProbeError{ProbeError::Kind::unreadable, ffmpegErrorText(AVERROR(ENOMEM))};
    }

    AVFormatContext *raw = avformat_alloc_context();
    if (!raw) {
        return ProbeError{ProbeError::Kind::unreadable, ffmpegErrorText(AVERROR(ENOMEM))};
    }
    raw->pb = io.get();
    // Keeps FFmpeg from closing pb, which io owns and frees after the format context is gone.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->interrupt_callback = {interrupted, &state};
    raw->probesize = int64_t(5) * 1024 * 1024;
    raw->max_analyze_duration = int64_t(5) * AV_TIME_BASE;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", allowedFormats, 0);
    // No URL is passed, because the input comes through pb.
    const int opened = avformat_open_input(&raw, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // avformat_open_input frees the context on failure.
        return failure(state, opened);
    }
    FormatPointer format(raw);

    // The header's frame size decides before any frame is decoded.
    if (const int early = firstVideoStream(format.get()); early >= 0 && exceedsBudget(format.get(), early, limits)) {
        return ProbeError{ProbeError::Kind::tooLarge, {}};
    }
    // FFmpeg expects one dictionary per stream. Analysis may open decoders itself, so the pixel
    // and thread limits must reach it as well.
    std::vector<AVDictionary *> streamOptions(format->nb_streams, nullptr);
    for (auto &entry : streamOptions) {
        entry = decoderOptions(limits);
    }
    const int found = avformat_find_stream_info(format.get(), streamOptions.empty() ? nullptr : streamOptions.data());
    for (auto &entry : streamOptions) {
        av_dict_free(&entry);
    }
    if (found < 0) {
        return failure(state, found);
    }

    VideoProbe probe;
    const int index = firstVideoStream(format.get());
    if (index < 0) {
        return probe;
    }
    const AVStream *stream = format->streams[index];
    probe.hasVideo = true;
    probe.width = stream->codecpar->width;
    probe.height = stream->codecpar->height;
    probe.durationSeconds = assetDuration(format.get(), stream);
    probe.codecName = QString::fromLatin1(avcodec_get_name(stream->codecpar->codec_id));
    // Checked again because analysis can change the size the header gave.
    if (exceedsBudget(format.get(), index, limits)) {
        return ProbeError{ProbeError::Kind::tooLarge, {}};
    }

    // Stream analysis has already decoded a frame when it knows the format; decode one only when it does not.
    int pixelFormat = stream->codecpar->format;
    if (pixelFormat == AV_PIX_FMT_NONE) {
        pixelFormat = decodedPixelFormat(format.get(), index, limits);
        // The trial decode reports no reason, so the flags tell a stopped read from bad data. They
        // win even if a format was found.
        if (state.timedOut || state.limitHit) {
            return failure(state, AVERROR_EXIT);
        }
    }
    if (pixelFormat == AV_PIX_FMT_NONE) {
        // Separates a codec this FFmpeg build cannot decode from a stream that yielded no usable
        // frame.
        if (!avcodec_find_decoder(stream->codecpar->codec_id)) {
            return ProbeError{ProbeError::Kind::noDecoder, probe.codecName};
        }
        return ProbeError{ProbeError::Kind::unreadable, ffmpegErrorText(AVERROR_INVALIDDATA)};
    }
    if (const char *name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(pixelFormat))) {
        probe.pixelFormat = QString::fromLatin1(name);
    }
    // The pixel format alone is not enough: VP9 with side-channel alpha can report a format
    // without an alpha plane.
    probe.hasAlpha = isAlphaFormat(pixelFormat) || hasMatroskaAlpha(format.get(), stream);
    return probe;
}

Result<VideoProbe, ProbeError> probeVideoFile(const QString &path, const ProbeLimits &limits) {
    QFile file(path);
    // Unbuffered, since FFmpeg already reads through its own 64 KiB buffer.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return ProbeError{ProbeError::Kind::unreadable, file.errorString()};
    }
    return probeVideo(file, limits);
}

// Does nothing because the probing code is linked in directly here, leaving no module to load.
void loadMediaAhead() {}
