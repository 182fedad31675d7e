/*
 * Makes the animations that the packaging tests feed in and measures the movies that come out. A
 * spec becomes a filter expression that the ffmpeg command encodes, and the packaging tool runs as
 * a separate process whose exit code and output are captured. A resulting movie is decoded through
 * FFmpeg's libraries and reduced to the bounds of its visible pixels. Failures of a tool are
 * recorded as non-fatal test failures, so callers still get a value and go on.
 */
#pragma once

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

// An author's animation as the ffmpeg command encodes it: an orange disc on a transparent canvas,
// moving from x0 to x1.
enum class AnimationKind { gif, apng, webp, vp9Webm, prores4444, pngFolder, opaqueMp4, opaqueGif };

// The field order matters, since tests fill this by position. With the defaults the disc stays
// between x 16 and 134 and between y 36 and 84, inside the 160 × 120 canvas throughout.
struct AnimationSpec {
    AnimationKind kind = AnimationKind::gif;
    int width = 160;
    int height = 120;
    double seconds = 1.0;
    int rate = 10;
    int radius = 24;
    int x0 = 40;
    int x1 = 110;
    int y = 60;
};

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline ToolRun runTool(const QString &program, const QStringList &arguments, int timeoutMs = 120000) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << program.toStdString() << " did not finish";
    // A crashed process has no meaningful exit code; -1 keeps it from passing as 0.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

inline ToolRun runPack(const QStringList &arguments) {
    return runTool(builtProgram(QStringLiteral("restova-pack")), arguments);
}

// Writes the animation into folder; returns its path (a file, or a folder of frames).
inline QString makeAnimation(const QString &folder, const QString &name, const AnimationSpec &spec) {
    // Alpha is 255 inside the circle and 0 outside, with no half-transparent rim. The centre moves
    // evenly with the time T: with the defaults at T = 0.5 it is at 40 + 70 × 0.5 / 1 = 75. Each
    // arg() fills the lowest numbered marker left, in all its places, so the order of the calls
    // must match the numbers.
    const QString disc =
        QStringLiteral("color=c=black@0.0:s=%1x%2:r=%3:d=%4,format=rgba,"
                       "geq=r='255':g='128':b='0':a='if(lt(hypot(X-(%5+(%6-%5)*T/%4),Y-%7),%8),255,0)'")
            .arg(spec.width)
            .arg(spec.height)
            .arg(spec.rate)
            .arg(spec.seconds)
            .arg(spec.x0)
            .arg(spec.x1)
            .arg(spec.y)
            .arg(spec.radius);
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i"};
    QString path = folder + QLatin1Char('/') + name;
    switch (spec.kind) {
    case AnimationKind::gif:
        // The palette is made from the same frames it is then applied to, hence the split. One
        // entry is reserved for transparency, and pixels with alpha below 128 map to it.
        arguments << disc + ",split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128"
                  << "-f"
                  << "gif" << path;
        break;
    case AnimationKind::opaqueGif:
        // rgb24 has no alpha, so the transparent black around the disc turns opaque.
        arguments << disc + ",format=rgb24"
                  << "-f"
                  << "gif" << path;
        break;
    case AnimationKind::apng:
        arguments << disc << "-plays"
                  << "0"
                  << "-f"
                  << "apng" << path;
        break;
    case AnimationKind::webp:
        arguments << disc << "-c:v"
                  << "libwebp_anim"
                  << "-lossless"
                  << "1"
                  << "-loop"
                  << "0"
                  << "-f"
                  << "webp" << path;
        break;
    case AnimationKind::vp9Webm:
        arguments << disc + ",format=yuva420p"
                  << "-c:v"
                  << "libvpx-vp9"
                  << "-deadline"
                  << "realtime"
                  << "-cpu-used"
                  << "8"
                  << "-b:v"
                  << "2M"
                  << "-f"
                  << "webm" << path;
        break;
    case AnimationKind::prores4444:
        arguments << disc + ",format=yuva444p10le"
                  << "-c:v"
                  << "prores_ks"
                  << "-profile:v"
                  << "4444"
                  << "-f"
                  << "mov" << path;
        break;
    case AnimationKind::pngFolder:
        // image2 writes into an existing folder and does not create it.
        QDir().mkpath(path);
        arguments << disc << "-f"
                  << "image2" << path + QStringLiteral("/frame-%03d.png");
        break;
    case AnimationKind::opaqueMp4:
        arguments << disc + ",format=yuv420p"
                  << "-c:v"
                  << "libx264"
                  << "-f"
                  << "mp4" << path;
        break;
    }
    const ToolRun run = runTool(QStringLiteral("ffmpeg"), arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return path;
}

// What a movie holds, decoded by FFmpeg's own decoder: codec, pixel format, size, and per frame the
// bounds of its visible (alpha > 0) pixels.
struct MovieAlpha {
    QString codec;
    QString pixelFormat;
    QSize size;
    double seconds = 0;
    QList<QRect> frames;
    QRect united;
    QImage last; // RGBA8888
};

// Decodes the video stream in one pass, converting each frame to RGBA and scanning it for visible
// pixels. A file that cannot be opened gives a test failure and a result without frames.
inline MovieAlpha readMovieAlpha(const QString &path) {
    MovieAlpha movie;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return movie;
    }
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream *stream = format->streams[index];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    movie.codec = QString::fromLatin1(decoder->name);
    movie.pixelFormat = QString::fromLatin1(av_get_pix_fmt_name(AVPixelFormat(stream->codecpar->format)));
    movie.size = QSize(stream->codecpar->width, stream->codecpar->height);
    movie.seconds = double(format->duration) / AV_TIME_BASE;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    SwsContext *convert = nullptr;
    QImage rgba(movie.size, QImage::Format_RGBA8888);
    const auto take = [&] {
        // One packet can yield no frame or several, so frames are taken until the decoder has none
        // ready.
        while (avcodec_receive_frame(codec, frame) == 0) {
            // Source and target have the same size: only the pixel format changes, and the context
            // is reused while its parameters stay the same.
            convert =
                sws_getCachedContext(convert, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                     frame->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
            uint8_t *to[4] = {rgba.bits(), nullptr, nullptr, nullptr};
            const int stride[4] = {int(rgba.bytesPerLine()), 0, 0, 0};
            sws_scale(convert, frame->data, frame->linesize, 0, frame->height, to, stride);
            // Starting values that the first visible pixel replaces; right still at -1 afterwards
            // means the frame is fully transparent.
            int left = rgba.width(), right = -1, top = -1, bottom = -1;
            for (int y = 0; y < rgba.height(); ++y) {
                const uchar *row = rgba.constScanLine(y);
                for (int x = 0; x < rgba.width(); ++x) {
                    if (row[4 * x + 3] != 0) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = top < 0 ? y : top;
                        bottom = y;
                    }
                }
            }
            // Both corners are inclusive: left 10 and right 12 make a width of 3. A frame with
            // nothing visible adds a null rectangle, which keeps the frame count right and leaves
            // the union as it was.
            const QRect box = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
            movie.frames << box;
            movie.united |= box;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(codec, packet);
            take();
        }
        av_packet_unref(packet);
    }
    // A null packet starts draining; frames the decoder still holds back would otherwise be
    // missing from the end.
    avcodec_send_packet(codec, nullptr);
    take();
    movie.last = rgba.copy();
    sws_freeContext(convert);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return movie;
}
