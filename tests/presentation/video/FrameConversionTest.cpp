#include "media/FrameConversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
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

struct ChangeCase {
    const char *name;
    QRect before, after; // crops in a 20 x 12 frame; empty: none
    QPoint altered;      // a pixel of the after crop given another colour; (-1,-1): none
    int top, bottom;     // the rows known to hold every difference
    QRect expected;
};

class ChangedArea : public ::testing::TestWithParam<ChangeCase> {};

QImage crop(const QRect &area, QPoint altered) {
    if (area.isEmpty()) {
        return {};
    }
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(10, 20, 30, 255));
    if (altered.x() >= 0) {
        image.setPixel(altered - area.topLeft(), qRgba(0, 0, 0, 255));
    }
    return image;
}

TEST_P(ChangedArea, BoundsThePixelsThatDiffer) {
    const ChangeCase &c = GetParam();
    EXPECT_EQ(differingArea(crop(c.before, {-1, -1}), c.before, crop(c.after, c.altered), c.after, c.top, c.bottom),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Crops, ChangedArea,
    ::testing::Values(ChangeCase{"same", {2, 2, 8, 6}, {2, 2, 8, 6}, {-1, -1}, 0, 11, {}},
                      ChangeCase{"onePixel", {2, 2, 8, 6}, {2, 2, 8, 6}, {5, 4}, 0, 11, {5, 4, 1, 1}},
                      ChangeCase{"firstAndLastColumn", {2, 2, 8, 6}, {2, 2, 8, 6}, {2, 7}, 0, 11, {2, 7, 1, 1}},
                      ChangeCase{"rowsOutsideTheHintAreNotLookedAt", {2, 2, 8, 6}, {2, 2, 8, 6}, {5, 4}, 5, 11, {}},
                      ChangeCase{"grows", {2, 2, 8, 6}, {2, 2, 9, 6}, {-1, -1}, 0, 11, {10, 2, 1, 6}},
                      ChangeCase{"moves", {2, 2, 8, 6}, {4, 3, 8, 6}, {-1, -1}, 0, 11, {2, 2, 10, 7}},
                      ChangeCase{"vanishes", {2, 2, 8, 6}, {}, {-1, -1}, 0, 11, {2, 2, 8, 6}},
                      ChangeCase{"appears", {}, {12, 1, 3, 3}, {-1, -1}, 0, 11, {12, 1, 3, 3}},
                      ChangeCase{"neither", {}, {}, {-1, -1}, 0, 11, {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct SpreadCase {
    const char *name;
    std::vector<QPoint> altered; // pixels of a 300 x 200 crop given another colour
    int boxes;                   // how many boxes the changed area should have
};

class SpreadChanges : public ::testing::TestWithParam<SpreadCase> {};

// Changes far apart (a blink and a lifted hand) get a box each, so the picture between them is not repainted; every
// pixel that differs is inside the area, and nothing is named that does not differ but for the boxes' corners.
TEST_P(SpreadChanges, GetABoxEachWhenFarApart) {
    const SpreadCase &c = GetParam();
    const QRect place(10, 10, 300, 200);
    QImage before(place.size(), QImage::Format_ARGB32_Premultiplied);
    before.fill(qRgba(10, 20, 30, 255));
    QImage after = before;
    QRect bounds;
    for (const QPoint &point : c.altered) {
        after.setPixel(point, qRgba(200, 0, 0, 255));
        bounds |= QRect(point + place.topLeft(), QSize(1, 1));
    }
    const QRegion area = differingArea(before, place, after, place, 0, 300);
    EXPECT_EQ(area.rectCount(), c.boxes);
    EXPECT_EQ(area.boundingRect(), bounds);
    for (const QPoint &point : c.altered) {
        EXPECT_TRUE(area.contains(point + place.topLeft())) << point.x() << "," << point.y();
    }
    if (c.boxes > 1) {
        EXPECT_FALSE(area.contains(bounds.center()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crops, SpreadChanges,
    ::testing::Values(SpreadCase{"sideBySide", {{5, 20}, {250, 22}}, 2},
                      SpreadCase{"oneAboveTheOther", {{100, 3}, {100, 190}}, 2},
                      SpreadCase{"diagonal", {{3, 3}, {290, 190}, {150, 100}}, 3},
                      SpreadCase{"closeTogether", {{70, 70}, {75, 80}}, 1},
                      SpreadCase{"fillingTheirBounds", {{64, 64}, {65, 64}, {64, 65}, {65, 65}}, 1},
                      SpreadCase{"alongATileEdge", {{63, 10}, {64, 10}}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

struct DeepCase {
    const char *name;
    AVPixelFormat format;
    int depth;
};

class DeepYuva : public ::testing::TestWithParam<DeepCase> {};

// A ProRes 4444 picture (10- or 12-bit YUV with alpha, as FFmpeg decodes it) converted directly within its visible
// crop gives what libswscale's whole-frame conversion and premultiplying give, within rounding.
TEST_P(DeepYuva, ConvertsTheCropLikeSwscale) {
    constexpr int width = 70, height = 9;
    const int maximum = (1 << GetParam().depth) - 1;
    FramePtr frame(av_frame_alloc());
    frame->format = GetParam().format;
    frame->width = width;
    frame->height = height;
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    auto sample = [&](int plane, int x, int y) -> uint16_t & {
        return reinterpret_cast<uint16_t *>(frame->data[plane] + y * frame->linesize[plane])[x];
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Colours across the whole range, out-of-range codes included; alpha from clear to opaque in the middle.
            sample(0, x, y) = uint16_t((x * 37 + y * 101) * (maximum + 1) / 1024 % (maximum + 1));
            sample(1, x, y) = uint16_t((x * 53 + y * 7) * (maximum + 1) / 1024 % (maximum + 1));
            sample(2, x, y) = uint16_t((x * 11 + y * 211) * (maximum + 1) / 1024 % (maximum + 1));
            sample(3, x, y) = (x >= 9 && x < 61 && y >= 2 && y < 7)
                                  ? uint16_t((x * 97 + y * 13) * (maximum + 1) / 1024 % (maximum + 1))
                                  : 0;
        }
    }
    sample(3, 9, 2) = uint16_t(maximum); // the crop's corners are visible
    sample(3, 60, 6) = uint16_t(maximum);
    FrameConverter converter;
    ConvertedFrame converted;
    ASSERT_TRUE(converter.convert(*frame, &converted));
    EXPECT_EQ(converted.placement, QRect(QPoint(9, 2), QPoint(60, 6)).adjusted(-2, -2, 2, 2));
    const QImage direct = wholeFrame(converted);

    SwsContext *scaler = sws_getContext(width, height, GetParam().format, width, height, AV_PIX_FMT_BGRA, SWS_POINT,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(scaler);
    QImage reference(width, height, QImage::Format_ARGB32);
    uint8_t *destination[4] = {reference.bits(), nullptr, nullptr, nullptr};
    const int stride[4] = {int(reference.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, height, destination, stride);
    sws_freeContext(scaler);
    reference = reference.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb got = direct.pixel(x, y), want = reference.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(got) - qAlpha(want)), std::abs(qRed(got) - qRed(want)),
                              std::abs(qGreen(got) - qGreen(want)), std::abs(qBlue(got) - qBlue(want))});
            EXPECT_LE(qRed(got), qAlpha(got));
            EXPECT_LE(qGreen(got), qAlpha(got));
            EXPECT_LE(qBlue(got), qAlpha(got));
        }
    }
    EXPECT_LE(worst, 2);
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepYuva,
                         ::testing::Values(DeepCase{"tenBit", AV_PIX_FMT_YUVA444P10LE, 10},
                                           DeepCase{"twelveBit", AV_PIX_FMT_YUVA444P12LE, 12}),
                         [](const auto &info) { return std::string(info.param.name); });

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

// Bounds of the pixels in which two pictures of one size differ; empty when they are equal.
QRect differingBounds(const QImage &a, const QImage &b) {
    QRect bounds;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// A QuickTime Animation stream of a square that moves, holds still and vanishes, decoded twice: once converting
// only the rows each packet names, once converting everything. The player shows the first; it must equal the
// second at every frame, and the area it names as changed must be exactly where the picture differs from the one
// before (a frame called unchanged is skipped on screen).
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

    // Square position per frame; negative: no square at all; 100 + n: at n with one pixel of its edge changed.
    const std::vector<int> positions{4, 4, 10, 20, 20, 120, 20, 33, -1, -1, 12, 40, 5, 105};
    FrameConverter incremental;
    FrameConverter whole;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    FramePtr decoded(av_frame_alloc());
    int compared = 0, partial = 0, unchanged = 0;
    QImage before;
    for (size_t i = 0; i < positions.size(); ++i) {
        SCOPED_TRACE(i);
        const bool marked = positions[i] >= 100;
        const int at = marked ? positions[i] - 100 : positions[i];
        FramePtr source = packedFrame(AV_PIX_FMT_ARGB, {1, 2, 3, 0}, width, height, [&](int x, int y) {
            const bool inside = at >= 0 && x >= at && x < at + 12 && y >= at / 2 && y < at / 2 + 9;
            if (marked && x == at + 11 && y == at / 2 + 4) {
                return Rgba{0, 0, 255, 255};
            }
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
        const QImage picture = wholeFrame(shown);
        EXPECT_EQ(picture, wholeFrame(expected));
        EXPECT_EQ(shown.image.isNull(), at < 0);
        const QRect differs = before.isNull() ? shown.placement : differingBounds(before, picture);
        EXPECT_EQ(shown.changed, differs);
        EXPECT_EQ(expected.changed, differs);
        unchanged += shown.changed.isEmpty();
        before = picture;
        ++compared;
    }
    EXPECT_EQ(compared, int(positions.size()));
    EXPECT_GE(partial, 5) << "the encoder should have sent frames that change only some rows";
    EXPECT_EQ(unchanged, 3) << "held squares and the second empty frame repeat their picture";
}

} // namespace
