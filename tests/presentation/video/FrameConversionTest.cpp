#include "platform/media/FrameConversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct FrameFree {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// Straight-alpha colour of one source pixel.
struct Rgba {
    int r, g, b, a;
};

struct PackedCase {
    const char *name;
    AVPixelFormat format;
    std::array<int, 4> position; // byte offsets of r, g, b, a
};

FramePtr packedFrame(AVPixelFormat format, std::array<int, 4> position, int width, int height,
                     const std::function<Rgba(int, int)> &pixel) {
    FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = pixel(x, y);
            uint8_t *p = frame->data[0] + y * frame->linesize[0] + 4 * x;
            p[position[0]] = uint8_t(c.r);
            p[position[1]] = uint8_t(c.g);
            p[position[2]] = uint8_t(c.b);
            p[position[3]] = uint8_t(c.a);
        }
    }
    return frame;
}

// A 37 x 5 frame (odd, so vector loops have tails): transparent except a few pixels.
Rgba sample(int x, int y) {
    if (y == 1 && x == 3) {
        return {255, 64, 0, 128};
    }
    if (y == 3 && x == 30) {
        return {10, 200, 30, 255};
    }
    if (y == 2 && x == 36) {
        return {255, 255, 255, 1};
    }
    return {250, 250, 250, 0}; // colour under zero alpha must not leak into the premultiplied result
}

// The whole frame a converted crop stands for: the crop over transparency.
QImage wholeFrame(const ConvertedFrame &converted) {
    QImage image(converted.frameSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(converted.placement.topLeft(), converted.image);
    return image;
}

class PackedConversion : public ::testing::TestWithParam<PackedCase> {};

TEST_P(PackedConversion, PremultipliesAndCropsToTheCharacter) {
    const PackedCase &c = GetParam();
    FramePtr frame = packedFrame(c.format, c.position, 37, 5, sample);
    FrameConverter converter;
    ConvertedFrame converted;
    ASSERT_TRUE(converter.convert(*frame, &converted));
    EXPECT_EQ(converted.frameSize, QSize(37, 5));
    // The visible pixels span x 3..36 and y 1..3; a margin of two, clipped to the frame.
    EXPECT_EQ(converted.placement, QRect(QPoint(1, 0), QPoint(36, 4)));
    EXPECT_EQ(converted.image.size(), converted.placement.size());
    const QImage whole = wholeFrame(converted);
    EXPECT_EQ(whole.pixel(3, 1), qRgba(128, 32, 0, 128));
    EXPECT_EQ(whole.pixel(30, 3), qRgba(10, 200, 30, 255));
    EXPECT_EQ(whole.pixel(36, 2), qRgba(1, 1, 1, 1));
    // Colour under zero alpha never leaks, inside the crop's margin or out of it.
    EXPECT_EQ(converted.image.pixel(0, 0), 0u);
    EXPECT_EQ(converted.image.pixel(20, 4), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, PackedConversion,
                         ::testing::Values(PackedCase{"argb", AV_PIX_FMT_ARGB, {1, 2, 3, 0}},
                                           PackedCase{"rgba", AV_PIX_FMT_RGBA, {0, 1, 2, 3}},
                                           PackedCase{"bgra", AV_PIX_FMT_BGRA, {2, 1, 0, 3}},
                                           PackedCase{"abgr", AV_PIX_FMT_ABGR, {3, 2, 1, 0}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PlanarConversion, ScalesYuvaThroughSwscaleAndPremultiplies) {
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUVA444P;
    frame->width = 16;
    frame->height = 8;
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    // Full-range-ish white (Y 235, neutral chroma); alpha 0 except a half-transparent 4 x 2 block.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            frame->data[0][y * frame->linesize[0] + x] = 235;
            frame->data[1][y * frame->linesize[1] + x] = 128;
            frame->data[2][y * frame->linesize[2] + x] = 128;
            frame->data[3][y * frame->linesize[3] + x] = (x >= 5 && x < 9 && y >= 2 && y < 4) ? 128 : 0;
        }
    }
    FrameConverter converter;
    ConvertedFrame converted;
    ASSERT_TRUE(converter.convert(*frame, &converted));
    EXPECT_EQ(converted.placement, QRect(5, 2, 4, 2).adjusted(-2, -2, 2, 2));
    const QImage whole = wholeFrame(converted);
    const QRgb inside = whole.pixel(6, 3);
    EXPECT_EQ(qAlpha(inside), 128);
    EXPECT_NEAR(qRed(inside), 128, 2); // white at half alpha, premultiplied
    EXPECT_LE(qRed(inside), qAlpha(inside));
    EXPECT_EQ(whole.pixel(4, 2), 0u);
}

TEST(PackedConversion, AWhollyTransparentFrameHasASizeButNoPicture) {
    FramePtr frame = packedFrame(AV_PIX_FMT_BGRA, {2, 1, 0, 3}, 40, 6, [](int, int) { return Rgba{9, 9, 9, 0}; });
    FrameConverter converter;
    ConvertedFrame converted;
    ASSERT_TRUE(converter.convert(*frame, &converted));
    EXPECT_EQ(converted.frameSize, QSize(40, 6));
    EXPECT_TRUE(converted.image.isNull());
    EXPECT_TRUE(converted.placement.isEmpty());
}

struct QtrleHeaderCase {
    const char *name;
    std::vector<unsigned char> packet;
    bool known;
    int first, count;
};

class QtrleHeader : public ::testing::TestWithParam<QtrleHeaderCase> {};

TEST_P(QtrleHeader, TellsWhichRowsAPacketRewrites) {
    const QtrleHeaderCase &c = GetParam();
    int first = -1, count = -1;
    ASSERT_EQ(qtrleChangedRows(c.packet.data(), int(c.packet.size()), 100, &first, &count), c.known);
    if (c.known) {
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(count, c.count);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packets, QtrleHeader,
    ::testing::Values(QtrleHeaderCase{"unchanged", {0, 0, 0, 6, 0, 0}, true, 0, 0},
                      QtrleHeaderCase{"whole", {0, 0, 0, 9, 0, 0, 1, 2, 3}, true, 0, 100},
                      QtrleHeaderCase{"rows", {0, 0, 0, 20, 0, 8, 0, 30, 0, 0, 0, 12, 0, 0, 1, 2}, true, 30, 12},
                      QtrleHeaderCase{"past the end", {0, 0, 0, 20, 0, 8, 0, 95, 0, 0, 0, 12, 0, 0, 1}, false},
                      QtrleHeaderCase{"short header", {0, 0, 0, 20, 0, 8, 0, 30, 0, 0}, false}),
    [](const auto &info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A QuickTime Animation stream of a square that moves, holds still and vanishes, decoded twice: once converting
// only the rows each packet names, once converting everything. The player shows the first; it must equal the
// second at every frame.
TEST(PackedConversion, ConvertingOnlyTheChangedRowsGivesTheWholePicture) {
    const AVCodec *encoderCodec = avcodec_find_encoder(AV_CODEC_ID_QTRLE);
    const AVCodec *decoderCodec = avcodec_find_decoder(AV_CODEC_ID_QTRLE);
    ASSERT_TRUE(encoderCodec && decoderCodec);
    struct CodecFree {
        void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
    };
    struct PacketFree {
        void operator()(AVPacket *packet) const { av_packet_free(&packet); }
    };
    constexpr int width = 64, height = 48;
    std::unique_ptr<AVCodecContext, CodecFree> encoder(avcodec_alloc_context3(encoderCodec));
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_ARGB;
    encoder->time_base = {1, 30};
    encoder->gop_size = 100; // one key frame, then rows that changed only
    ASSERT_EQ(avcodec_open2(encoder.get(), encoderCodec, nullptr), 0);
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(decoderCodec));
    decoder->width = width;
    decoder->height = height;
    decoder->bits_per_coded_sample = 32;
    ASSERT_EQ(avcodec_open2(decoder.get(), decoderCodec, nullptr), 0);

    // Square position per frame; negative: no square at all.
    const std::vector<int> positions{4, 4, 10, 20, 20, 20, 33, -1, -1, 12, 40, 5};
    FrameConverter incremental;
    FrameConverter whole;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    FramePtr decoded(av_frame_alloc());
    int compared = 0, partial = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        SCOPED_TRACE(i);
        const int at = positions[i];
        FramePtr source = packedFrame(AV_PIX_FMT_ARGB, {1, 2, 3, 0}, width, height, [&](int x, int y) {
            const bool inside = at >= 0 && x >= at && x < at + 12 && y >= at / 2 && y < at / 2 + 9;
            return inside ? Rgba{200, 100, 50, x == at ? 128 : 255} : Rgba{0, 0, 0, 0};
        });
        source->pts = int64_t(i);
        ASSERT_EQ(avcodec_send_frame(encoder.get(), source.get()), 0);
        ASSERT_EQ(avcodec_receive_packet(encoder.get(), packet.get()), 0);
        int first = 0, count = 0;
        ASSERT_TRUE(qtrleChangedRows(packet->data, packet->size, height, &first, &count));
        partial += count < height;
        incremental.markChanged(first, count);
        whole.markAllChanged();
        ASSERT_EQ(avcodec_send_packet(decoder.get(), packet.get()), 0);
        av_packet_unref(packet.get());
        ASSERT_EQ(avcodec_receive_frame(decoder.get(), decoded.get()), 0);
        ConvertedFrame shown, expected;
        ASSERT_TRUE(incremental.convert(*decoded, &shown));
        ASSERT_TRUE(whole.convert(*decoded, &expected));
        av_frame_unref(decoded.get());
        EXPECT_EQ(shown.placement, expected.placement);
        EXPECT_EQ(wholeFrame(shown), wholeFrame(expected));
        EXPECT_EQ(shown.image.isNull(), at < 0);
        ++compared;
    }
    EXPECT_EQ(compared, int(positions.size()));
    EXPECT_GE(partial, 5) << "the encoder should have sent frames that change only some rows";
}

} // namespace
