#include "packages/authoring/AnimationReader.h"

#include "catalogue/Localization.h"
#include "media/FfmpegSupport.h"
#include "platform/FileMoves.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <webp/demux.h>

namespace {

// Containers an animation may come in; playlists and concat lists, which open further files, are not among them.
constexpr const char *animationFormats = "gif,apng,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi";
constexpr qint64 largestPicture = qint64(8192) * 8192;
constexpr qint64 largestWebP = qint64(512) * 1024 * 1024;

struct ScaleCloser {
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};

bool hasAlphaPlane(int format) {
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(AVPixelFormat(format));
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

ReadFailure problem(ReadProblem kind, const QString &detail = {}) {
    return {true, kind, detail};
}

class FfmpegReader final : public AnimationReader {
public:
    bool start(const QString &path, ReadFailure *failure) {
        AVDictionary *options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        av_dict_set(&options, "format_whitelist", animationFormats, 0);
        AVFormatContext *raw = nullptr;
        const int opened = avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) {
            *failure = problem(ReadProblem::unreadable, ffmpegErrorText(opened));
            return false;
        }
        format.reset(raw);
        if (const int found = avformat_find_stream_info(format.get(), nullptr); found < 0) {
            *failure = problem(ReadProblem::unreadable, ffmpegErrorText(found));
            return false;
        }
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream *candidate = format->streams[i];
            if (candidate->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                streamIndex = int(i);
                break;
            }
        }
        if (streamIndex < 0) {
            *failure = problem(ReadProblem::notAnimation);
            return false;
        }
        const AVStream *stream = format->streams[streamIndex];
        const AVCodecParameters *parameters = stream->codecpar;
        if (parameters->width <= 0 || parameters->height <= 0 ||
            qint64(parameters->width) * parameters->height > largestPicture) {
            *failure = problem(ReadProblem::unreadable,
                               QStringLiteral("%1×%2").arg(parameters->width).arg(parameters->height));
            return false;
        }
        const AVCodec *decoder = decoderFor(parameters->codec_id);
        if (!decoder) {
            *failure = problem(ReadProblem::unreadable, QString::fromLatin1(avcodec_get_name(parameters->codec_id)));
            return false;
        }
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0) {
            *failure = problem(ReadProblem::unreadable, ffmpegErrorText(AVERROR(ENOMEM)));
            return false;
        }
        codec->pkt_timebase = stream->time_base;
        AVDictionary *codecOptions = nullptr;
        av_dict_set(&codecOptions, "threads", "2", 0);
        const int ready = avcodec_open2(codec.get(), decoder, &codecOptions);
        av_dict_free(&codecOptions);
        if (ready < 0) {
            *failure = problem(ReadProblem::unreadable, ffmpegErrorText(ready));
            return false;
        }
        timeBase = av_q2d(stream->time_base);
        pictureSize = QSize(parameters->width, parameters->height);
        palette = parameters->codec_id == AV_CODEC_ID_GIF;
        frameHint = stream->nb_frames > 0 && stream->nb_frames < INT_MAX ? int(stream->nb_frames) : 0;
        if (parameters->format != AV_PIX_FMT_NONE && !hasAlphaPlane(parameters->format) &&
            parameters->codec_id != AV_CODEC_ID_VP8 && parameters->codec_id != AV_CODEC_ID_VP9) {
            *failure = problem(ReadProblem::noAlpha);
            return false;
        }
        packet.reset(av_packet_alloc());
        decoded.reset(av_frame_alloc());
        return packet && decoded;
    }

    QSize size() const override { return pictureSize; }
    bool isPalette() const override { return palette; }
    int frameCountHint() const override { return frameHint; }

    std::optional<AnimationFrame> next(ReadFailure *failure) override {
        if (!receive(failure)) {
            return std::nullopt;
        }
        return convert(QRect(QPoint(0, 0), pictureSize), failure);
    }

    std::optional<AnimationFrame> nextCut(const QRect &box, ReadFailure *failure) override {
        if (!receive(failure)) {
            return std::nullopt;
        }
        return convert(box, failure);
    }

    std::optional<AnimationFrame> nextAlpha(ReadFailure *failure) override {
        if (!receive(failure)) {
            return std::nullopt;
        }
        const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(AVPixelFormat(decoded->format));
        if (!descriptor ||
            (descriptor->flags &
             (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) ||
            descriptor->comp[descriptor->nb_components - 1].depth > 16) {
            auto frame = convert(QRect(QPoint(0, 0), pictureSize), failure);
            if (frame) {
                frame->image = frame->image.convertToFormat(QImage::Format_Alpha8);
            }
            return frame;
        }
        if (!checkFrame(failure)) {
            return std::nullopt;
        }
        // Straight from the decoder's alpha plane: converting whole frames to RGBA only to look at alpha costs more.
        const AVComponentDescriptor &alpha = descriptor->comp[descriptor->nb_components - 1];
        const bool bigEndian = descriptor->flags & AV_PIX_FMT_FLAG_BE;
        const int mask = (1 << alpha.depth) - 1;
        AnimationFrame frame;
        frame.image = QImage(pictureSize, QImage::Format_Alpha8);
        for (int y = 0; y < pictureSize.height(); ++y) {
            const uint8_t *row =
                decoded->data[alpha.plane] + qsizetype(y) * decoded->linesize[alpha.plane] + alpha.offset;
            uchar *out = frame.image.scanLine(y);
            if (alpha.depth == 8 && alpha.shift == 0 && alpha.step == 1) {
                std::memcpy(out, row, size_t(pictureSize.width()));
            } else if (alpha.depth == 8 && alpha.shift == 0) {
                for (int x = 0; x < pictureSize.width(); ++x) {
                    out[x] = row[qsizetype(x) * alpha.step];
                }
            } else {
                for (int x = 0; x < pictureSize.width(); ++x) {
                    const uint8_t *at = row + qsizetype(x) * alpha.step;
                    const int raw = alpha.depth > 8 ? (bigEndian ? (at[0] << 8 | at[1]) : (at[1] << 8 | at[0])) : at[0];
                    out[x] = uchar((((raw >> alpha.shift) & mask) * 255 + mask / 2) / mask);
                }
            }
        }
        stamp(frame);
        av_frame_unref(decoded.get());
        return frame;
    }

private:
    bool receive(ReadFailure *failure) {
        while (true) {
            const int received = avcodec_receive_frame(codec.get(), decoded.get());
            if (received == 0) {
                return true;
            }
            if (received == AVERROR_EOF) {
                return false;
            }
            if (received != AVERROR(EAGAIN)) {
                *failure = problem(ReadProblem::unreadable, ffmpegErrorText(received));
                return false;
            }
            if (draining) {
                return false;
            }
            const int read = av_read_frame(format.get(), packet.get());
            if (read < 0) {
                draining = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex) {
                const int sent = avcodec_send_packet(codec.get(), packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    av_packet_unref(packet.get());
                    *failure = problem(ReadProblem::unreadable, ffmpegErrorText(sent));
                    return false;
                }
            }
            av_packet_unref(packet.get());
        }
    }

    bool checkFrame(ReadFailure *failure) {
        if (decoded->width != pictureSize.width() || decoded->height != pictureSize.height()) {
            *failure =
                problem(ReadProblem::unreadable, QStringLiteral("%1×%2").arg(decoded->width).arg(decoded->height));
            return false;
        }
        if (!hasAlphaPlane(decoded->format)) {
            *failure = problem(ReadProblem::noAlpha);
            return false;
        }
        return true;
    }

    // Converts only the part of the picture that holds box (widened to whole chroma samples), then cuts box.
    std::optional<AnimationFrame> convert(const QRect &box, ReadFailure *failure) {
        if (!checkFrame(failure)) {
            return std::nullopt;
        }
        const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(AVPixelFormat(decoded->format));
        const int alignX = 1 << descriptor->log2_chroma_w;
        const int alignY = 1 << descriptor->log2_chroma_h;
        const int left = box.left() / alignX * alignX;
        const int top = box.top() / alignY * alignY;
        const int right = std::min(pictureSize.width(), (box.right() + alignX) / alignX * alignX);
        const int bottom = std::min(pictureSize.height(), (box.bottom() + alignY) / alignY * alignY);
        FramePointer part(av_frame_alloc());
        if (!part || av_frame_ref(part.get(), decoded.get()) < 0) {
            *failure = problem(ReadProblem::unreadable, ffmpegErrorText(AVERROR(ENOMEM)));
            return std::nullopt;
        }
        part->crop_left = size_t(left);
        part->crop_top = size_t(top);
        part->crop_right = size_t(pictureSize.width() - right);
        part->crop_bottom = size_t(pictureSize.height() - bottom);
        if (const int cropped = av_frame_apply_cropping(part.get(), AV_FRAME_CROP_UNALIGNED); cropped < 0) {
            *failure = problem(ReadProblem::unreadable, ffmpegErrorText(cropped));
            return std::nullopt;
        }
        scaler.reset(sws_getCachedContext(scaler.release(), part->width, part->height, AVPixelFormat(part->format),
                                          part->width, part->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr,
                                          nullptr));
        QImage converted(part->width, part->height, QImage::Format_RGBA8888);
        if (!scaler || converted.isNull()) {
            *failure = problem(ReadProblem::unreadable, ffmpegErrorText(AVERROR(ENOMEM)));
            return std::nullopt;
        }
        uint8_t *target[4] = {converted.bits(), nullptr, nullptr, nullptr};
        const int targetStride[4] = {int(converted.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler.get(), part->data, part->linesize, 0, part->height, target, targetStride);
        AnimationFrame frame;
        frame.image = box == QRect(left, top, right - left, bottom - top) ? std::move(converted)
                                                                          : converted.copy(box.translated(-left, -top));
        stamp(frame);
        av_frame_unref(decoded.get());
        return frame;
    }

    void stamp(AnimationFrame &frame) {
        const int64_t stamp =
            decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
        if (stamp != AV_NOPTS_VALUE) {
            if (!firstStamp) {
                firstStamp = stamp;
            }
            frame.seconds = double(stamp - *firstStamp) * timeBase;
        } else {
            frame.seconds = lastSeconds;
        }
        const int64_t duration = decodedFrameDuration(decoded.get());
        frame.duration = duration > 0 ? double(duration) * timeBase : 0;
        lastSeconds = frame.seconds + frame.duration;
    }

    FormatPointer format;
    CodecPointer codec;
    PacketPointer packet;
    FramePointer decoded;
    std::unique_ptr<SwsContext, ScaleCloser> scaler;
    int streamIndex = -1;
    double timeBase = 0;
    std::optional<int64_t> firstStamp;
    double lastSeconds = 0;
    QSize pictureSize;
    bool palette = false;
    int frameHint = 0;
    bool draining = false;
};

// FFmpeg 5.1 reads only still WebP images; libwebp's demuxer plays the animated ones.
class WebPReader final : public AnimationReader {
public:
    ~WebPReader() override { WebPAnimDecoderDelete(decoder); }

    bool start(const QString &path, ReadFailure *failure) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *failure = problem(ReadProblem::unreadable, file.errorString());
            return false;
        }
        if (file.size() > largestWebP) {
            *failure = problem(ReadProblem::unreadable, QStringLiteral("> 512 MiB"));
            return false;
        }
        data = file.readAll();
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) {
            *failure = problem(ReadProblem::unreadable);
            return false;
        }
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData bytes{reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())};
        decoder = WebPAnimDecoderNew(&bytes, &options);
        WebPAnimInfo info;
        if (!decoder || !WebPAnimDecoderGetInfo(decoder, &info) || info.canvas_width == 0 ||
            qint64(info.canvas_width) * info.canvas_height > largestPicture) {
            *failure = problem(ReadProblem::unreadable);
            return false;
        }
        pictureSize = QSize(int(info.canvas_width), int(info.canvas_height));
        frameHint = int(info.frame_count);
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(bytes.bytes, bytes.size, &features) == VP8_STATUS_OK && !features.has_alpha &&
            !features.has_animation) {
            *failure = problem(ReadProblem::noAlpha);
            return false;
        }
        return true;
    }

    QSize size() const override { return pictureSize; }
    int frameCountHint() const override { return frameHint; }

    std::optional<AnimationFrame> next(ReadFailure *failure) override {
        if (!WebPAnimDecoderHasMoreFrames(decoder)) {
            return std::nullopt;
        }
        uint8_t *pixels = nullptr;
        int endMilliseconds = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &endMilliseconds)) {
            *failure = problem(ReadProblem::unreadable);
            return std::nullopt;
        }
        AnimationFrame frame;
        frame.image = QImage(pixels, pictureSize.width(), pictureSize.height(), qsizetype(pictureSize.width()) * 4,
                             QImage::Format_RGBA8888)
                          .copy();
        frame.seconds = previousEnd / 1000.0;
        frame.duration = std::max(0, endMilliseconds - previousEnd) / 1000.0;
        previousEnd = endMilliseconds;
        return frame;
    }

private:
    QByteArray data;
    WebPAnimDecoder *decoder = nullptr;
    QSize pictureSize;
    int frameHint = 0;
    int previousEnd = 0;
};

class PngFolderReader final : public AnimationReader {
public:
    bool start(const QString &path, double framesPerSecond, ReadFailure *failure) {
        QDir folder(path);
        names = folder.entryList({QStringLiteral("*.png"), QStringLiteral("*.PNG")}, QDir::Files | QDir::Readable);
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            const int order = compareTitles(a, b);
            return order != 0 ? order < 0 : a < b;
        });
        if (names.isEmpty()) {
            *failure = problem(ReadProblem::notAnimation);
            return false;
        }
        for (QString &name : names) {
            name = folder.filePath(name);
        }
        step = 1.0 / framesPerSecond;
        QImageReader first(names.first(), "png");
        pictureSize = first.size();
        if (!pictureSize.isValid() || qint64(pictureSize.width()) * pictureSize.height() > largestPicture) {
            *failure = problem(ReadProblem::unreadable, QFileInfo(names.first()).fileName());
            return false;
        }
        return true;
    }

    QSize size() const override { return pictureSize; }
    int frameCountHint() const override { return int(names.size()); }

    std::optional<AnimationFrame> next(ReadFailure *failure) override {
        if (index >= names.size()) {
            return std::nullopt;
        }
        QImageReader reader(names[index], "png");
        QImage image = reader.read();
        const QString name = QFileInfo(names[index]).fileName();
        if (image.isNull() || image.size() != pictureSize) {
            *failure = problem(ReadProblem::unreadable,
                               image.isNull() ? name + QStringLiteral(": ") + reader.errorString() : name);
            return std::nullopt;
        }
        if (!image.hasAlphaChannel()) {
            *failure = problem(ReadProblem::noAlpha, name);
            return std::nullopt;
        }
        AnimationFrame frame;
        frame.image = image.convertToFormat(QImage::Format_RGBA8888);
        frame.seconds = index * step;
        frame.duration = step;
        ++index;
        return frame;
    }

private:
    QStringList names;
    qsizetype index = 0;
    double step = 0;
    QSize pictureSize;
};

bool isWebP(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = file.read(12);
    return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
}

} // namespace

std::optional<AnimationFrame> AnimationReader::nextAlpha(ReadFailure *failure) {
    auto frame = next(failure);
    if (frame) {
        frame->image = frame->image.convertToFormat(QImage::Format_Alpha8);
    }
    return frame;
}

std::optional<AnimationFrame> AnimationReader::nextCut(const QRect &box, ReadFailure *failure) {
    auto frame = next(failure);
    if (frame) {
        frame->image = frame->image.copy(box);
    }
    return frame;
}

std::unique_ptr<AnimationReader> AnimationReader::open(const QString &path, double framesPerSecond,
                                                       ReadFailure *failure) {
    const QFileInfo info(path);
    if (info.isDir()) {
        auto reader = std::make_unique<PngFolderReader>();
        return reader->start(path, framesPerSecond, failure) ? std::move(reader) : nullptr;
    }
    if (!info.isFile()) {
        *failure = problem(ReadProblem::unreadable, info.exists() ? QString() : errorNumberText(ENOENT));
        return nullptr;
    }
    if (isWebP(path)) {
        auto reader = std::make_unique<WebPReader>();
        return reader->start(path, failure) ? std::move(reader) : nullptr;
    }
    auto reader = std::make_unique<FfmpegReader>();
    return reader->start(path, failure) ? std::move(reader) : nullptr;
}
