/*
 * Turns the decoded frames of one video into premultiplied ARGB crops of their visible part and
 * works out where each picture differs from the one before. FrameConverter::convert drives the
 * path: it finds the visible span of the changed rows, joins the stored spans of all rows into a
 * crop, converts only that crop and compares it with the previous result. Packed RGB and
 * high-depth YUVA have row converters of their own, and other formats go through libswscale first.
 * The row spans, the changed-row marks and the previous picture carry over between calls, so
 * frames must arrive in order and markChanged must come before the convert it describes.
 */
#include "media/FrameConversion.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The names give the order of the bytes in memory. A little-endian load reverses it, so bgra in
// memory is already 0xAARRGGBB as a word.
enum class Order { argb, rgba, bgra, abgr };

// The source pixel, loaded little-endian, as 0xAARRGGBB.
template <Order order> inline uint32_t toArgb(uint32_t v) {
    if constexpr (order == Order::argb) {
        return __builtin_bswap32(v);
    } else if constexpr (order == Order::rgba) {
        // Alpha and green are already in place; only red and blue trade places.
        return (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
    } else if constexpr (order == Order::abgr) {
        return (v >> 8) | (v << 24);
    } else {
        return v;
    }
}

// Branch-free so that the compiler vectorises it; returns the OR of the row's alpha values.
template <Order order>
inline __attribute__((always_inline)) unsigned premultiplyPixels(const uint8_t *in, uint32_t *out, int width) {
    // Input and output may be the same buffer: a pixel is read in full before its slot is written,
    // which convertPlanar and premultiplyRow depend on.
    unsigned alphaSeen = 0;
    for (int x = 0; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, in + 4 * std::ptrdiff_t(x), 4);
        const uint32_t p = toArgb<order>(v);
        const uint32_t a = p >> 24;
        // Red and blue are multiplied together in two 16-bit lanes. The largest product, 255 * 255
        // = 65025, still fits its lane, and so does the sum after rounding, so blue never carries
        // into red.
        uint32_t rb = (p & 0x00ff00ffu) * a;
        // Divides both lanes by 255 with shifts. Colour 200 at alpha 128 gives 25600; adding its
        // high byte 100 and 128 makes 25828, and the shift leaves 100. At alpha 255 a colour comes
        // out unchanged.
        rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
        uint32_t g = ((p >> 8) & 0xffu) * a;
        g = (g + (g >> 8) + 0x80u) >> 8;
        out[x] = a << 24 | g << 8 | rb;
        alphaSeen |= a;
    }
    return alphaSeen;
}

// Defines an AVX2 and a baseline build of the function, chosen at run time by the processor. The
// template has to be inlined into it, or its loop would not be compiled for AVX2.
#define RESTOVA_ROW_CONVERTER(name, order)                                                                             \
    __attribute__((target_clones("avx2", "default"))) unsigned name(const uint8_t *in, uint32_t *out, int width) {     \
        return premultiplyPixels<order>(in, out, width);                                                               \
    }
RESTOVA_ROW_CONVERTER(convertRowArgb, Order::argb)
RESTOVA_ROW_CONVERTER(convertRowRgba, Order::rgba)
RESTOVA_ROW_CONVERTER(convertRowBgra, Order::bgra)
RESTOVA_ROW_CONVERTER(convertRowAbgr, Order::abgr)
#undef RESTOVA_ROW_CONVERTER

using RowConverter = unsigned (*)(const uint8_t *, uint32_t *, int);

// A null result sends convert to the high-depth or the libswscale path.
RowConverter packedConverter(int format) {
    switch (format) {
    case AV_PIX_FMT_ARGB:
        return convertRowArgb;
    case AV_PIX_FMT_RGBA:
        return convertRowRgba;
    case AV_PIX_FMT_BGRA:
        return convertRowBgra;
    case AV_PIX_FMT_ABGR:
        return convertRowAbgr;
    default:
        return nullptr;
    }
}

// Stands in for a converter when the pixels come from planarScratch. Those are premultiplied
// already, and a second pass would darken the half-transparent ones.
unsigned copyRow(const uint8_t *in, uint32_t *out, int width) {
    std::memcpy(out, in, size_t(width) * 4);
    return 0;
}

// Where the alpha byte of a pixel, loaded as a little-endian word, lies.
uint32_t alphaMask(int format) {
    return format == AV_PIX_FMT_ARGB || format == AV_PIX_FMT_ABGR ? 0x000000ffu : 0xff000000u;
}

// The masked value is not shifted down, so it only tells zero from non-zero alpha. Copying the
// bytes avoids any demand on the row's alignment.
inline uint32_t alphaAt(const uint8_t *row, int x, uint32_t mask) {
    uint32_t v;
    std::memcpy(&v, row + 4 * std::ptrdiff_t(x), 4);
    return v & mask;
}

// The first and last pixel of a row whose alpha is not zero; first > last when there is none.
std::pair<int, int> visibleSpan(const uint8_t *row, int width, uint32_t mask) {
    // Blocks of 16 pixels are tested without an early exit, so the inner loop can be vectorised;
    // single steps then find the exact pixel. With width 40 and only pixel 20 visible, left skips
    // to 16 and steps to 20, while right falls from 39 to 23 and steps to 20.
    constexpr int group = 16;
    int left = 0;
    while (left + group <= width) {
        uint32_t any = 0;
        for (int k = 0; k < group; ++k) {
            any |= alphaAt(row, left + k, mask);
        }
        if (any) {
            break;
        }
        left += group;
    }
    while (left < width && !alphaAt(row, left, mask)) {
        ++left;
    }
    if (left == width) {
        return {width, -1};
    }
    int right = width - 1;
    // The block tested here lies wholly to the right of left, so the search cannot pass the
    // visible pixel already found.
    while (right - group >= left) {
        uint32_t any = 0;
        for (int k = 0; k < group; ++k) {
            any |= alphaAt(row, right - k, mask);
        }
        if (any) {
            break;
        }
        right -= group;
    }
    // Needs no bounds check, because the pixel at left is visible and ends the loop at the latest.
    while (!alphaAt(row, right, mask)) {
        --right;
    }
    return {left, right};
}

// ProRes 4444 decodes to 10- or 12-bit YUV with alpha of the same depth.
template <int depth> struct HighDepth {
    static constexpr uint32_t maximum = (1u << depth) - 1;
    // Alpha to 8 bits, rounded, by a multiplication that vectorises.
    static constexpr uint32_t alphaScale = uint32_t(255.0 * (1 << 20) / maximum + 0.5);
    // For 10 bits the scale is 261375, so alpha 1023 becomes 255. The product stays below 2^28 for
    // 10 and 12 bits, well within 32 bits.
    static constexpr uint32_t alpha8(uint32_t a) { return (a * alphaScale + (1u << 19)) >> 20; }
    // The least alpha that stays visible at 8 bits.
    static constexpr uint16_t leastVisible() {
        // Evaluated at compile time. For 10 bits, alpha 2 still rounds to 0 and 3 gives 1, so the
        // result is 3; for 12 bits it is 9.
        uint16_t a = 0;
        while (alpha8(a) == 0) {
            ++a;
        }
        return a;
    }
    static constexpr uint16_t visibleAlpha = leastVisible();
    // Limited-range BT.601 coefficients to 8-bit RGB, as libswscale converts by default, in 16.16 fixed point.
    static constexpr int32_t fixed(double factor, int range) {
        // The range is widened to the sample depth. At 10 bits, luma spans 219 << 2 = 876 steps,
        // so cy is 19077 and a sample of 940, which is 876 above black, comes out as 255.
        return int32_t(factor * 255.0 / double(range << (depth - 8)) * 65536.0 + 0.5);
    }
    static constexpr int32_t cy = fixed(1.0, 219);
    static constexpr int32_t crv = fixed(1.402, 224);
    static constexpr int32_t cgu = fixed(0.344136, 224);
    static constexpr int32_t cgv = fixed(0.714136, 224);
    static constexpr int32_t cbu = fixed(1.772, 224);
    static constexpr int32_t black = 16 << (depth - 8);
    static constexpr int32_t neutral = 128 << (depth - 8);
};

// The first and last pixel of a high-depth alpha row that stays visible; first > last when there is none.
template <int depth> std::pair<int, int> visibleSpanDeep(const uint16_t *alpha, int width) {
    // Comparing with this threshold gives the same verdict as alpha8, so a pixel left outside the
    // crop is one that would have been converted to alpha 0.
    constexpr uint16_t threshold = HighDepth<depth>::visibleAlpha;
    constexpr int group = 16;
    auto visible = [&](int x) { return alpha[x] >= threshold; };
    int left = 0;
    while (left + group <= width) {
        uint16_t most = 0;
        for (int k = 0; k < group; ++k) {
            // Takes the maximum rather than the OR used for 8-bit alpha: at 10 bits, alphas 1 and
            // 2 would OR to the threshold 3 although neither is visible.
            most = std::max(most, alpha[left + k]);
        }
        if (most >= threshold) {
            break;
        }
        left += group;
    }
    while (left < width && !visible(left)) {
        ++left;
    }
    if (left == width) {
        return {width, -1};
    }
    int right = width - 1;
    while (right - group >= left) {
        uint16_t most = 0;
        for (int k = 0; k < group; ++k) {
            most = std::max(most, alpha[right - k]);
        }
        if (most >= threshold) {
            break;
        }
        right -= group;
    }
    while (!visible(right)) {
        --right;
    }
    return {left, right};
}

// High-depth YUV with alpha to premultiplied ARGB; branch-free so that the compiler vectorises it.
template <int depth>
inline __attribute__((always_inline)) void convertDeepPixels(const uint16_t *yPlane, const uint16_t *uPlane,
                                                             const uint16_t *vPlane, const uint16_t *aPlane,
                                                             uint32_t *out, int width) {
    using D = HighDepth<depth>;
    for (int x = 0; x < width; ++x) {
        // The added 32768 is half of 1 << 16, so the later shifts round to nearest. It is added
        // once here and carried into all three colours.
        const int32_t y = (int32_t(yPlane[x] & D::maximum) - D::black) * D::cy + 32768;
        const int32_t u = int32_t(uPlane[x] & D::maximum) - D::neutral;
        const int32_t v = int32_t(vPlane[x] & D::maximum) - D::neutral;
        const uint32_t a = D::alpha8(aPlane[x] & D::maximum);
        // Samples outside the limited range, or chroma that no RGB colour matches, fall below 0 or
        // above 255 and have to be clamped before they are multiplied by alpha.
        const uint32_t r = uint32_t(std::clamp((y + D::crv * v) >> 16, 0, 255));
        const uint32_t g = uint32_t(std::clamp((y - D::cgu * u - D::cgv * v) >> 16, 0, 255));
        const uint32_t b = uint32_t(std::clamp((y + D::cbu * u) >> 16, 0, 255));
        // Divides by 255, rounded. No colour can exceed its alpha afterwards, as premultiplied
        // pixels require.
        uint32_t pr = r * a + 128, pg = g * a + 128, pb = b * a + 128;
        pr = (pr + (pr >> 8)) >> 8;
        pg = (pg + (pg >> 8)) >> 8;
        pb = (pb + (pb >> 8)) >> 8;
        out[x] = a << 24 | pr << 16 | pg << 8 | pb;
    }
}

#define RESTOVA_DEEP_CONVERTER(name, depth)                                                                            \
    __attribute__((target_clones("avx2", "default"))) void name(                                                       \
        const uint16_t *y, const uint16_t *u, const uint16_t *v, const uint16_t *a, uint32_t *out, int width) {        \
        convertDeepPixels<depth>(y, u, v, a, out, width);                                                              \
    }
RESTOVA_DEEP_CONVERTER(convertYuva10Row, 10)
RESTOVA_DEEP_CONVERTER(convertYuva12Row, 12)
#undef RESTOVA_DEEP_CONVERTER

using DeepRowConverter = void (*)(const uint16_t *, const uint16_t *, const uint16_t *, const uint16_t *, uint32_t *,
                                  int);
using DeepSpanFinder = std::pair<int, int> (*)(const uint16_t *, int);

// The two functions belong to one bit depth and are set together. Both are null for formats
// without a high-depth path, which convert tests through the convert pointer.
struct DeepFormat {
    DeepRowConverter convert = nullptr;
    DeepSpanFinder span = nullptr;
};

DeepFormat deepFormat(int format) {
    switch (format) {
    case AV_PIX_FMT_YUVA444P10LE:
        return {convertYuva10Row, visibleSpanDeep<10>};
    case AV_PIX_FMT_YUVA444P12LE:
        return {convertYuva12Row, visibleSpanDeep<12>};
    default:
        return {};
    }
}

// The first and last index at which two rows of pixels differ; first > last when they are equal.
std::pair<int, int> differingSpan(const uint32_t *a, const uint32_t *b, int width) {
    // Beyond this point at least one pixel differs, which is what lets the single-step loops below
    // run without a bounds check.
    if (std::memcmp(a, b, size_t(width) * 4) == 0) {
        return {width, -1};
    }
    constexpr int group = 16;
    int left = 0;
    while (left + group <= width && std::memcmp(a + left, b + left, group * 4) == 0) {
        left += group;
    }
    while (a[left] == b[left]) {
        ++left;
    }
    int right = width - 1;
    // The block compared is the 16 pixels that end at right. For rows of 64 that differ at 5 and
    // 40, right drops from 63 to 47, stops at the block 32 to 47 and steps down to 40.
    while (right - group >= left && std::memcmp(a + right - group + 1, b + right - group + 1, group * 4) == 0) {
        right -= group;
    }
    while (a[right] == b[right]) {
        --right;
    }
    return {left, right};
}

uint16_t bigEndian16(const unsigned char *p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// Transparent pixels kept around the visible ones, so smooth scaling blends the edges with transparency.
constexpr int cropMargin = 2;

} // namespace

QRegion differingArea(const QImage &before, const QRect &beforePlacement, const QImage &after,
                      const QRect &afterPlacement, int top, int bottom) {
    // The area takes its size from the image itself. A null image gives an empty area, which
    // counts as transparent throughout.
    const QRect beforeArea = before.isNull() ? QRect() : QRect(beforePlacement.topLeft(), before.size());
    const QRect afterArea = after.isNull() ? QRect() : QRect(afterPlacement.topLeft(), after.size());
    const QRect both = beforeArea | afterArea;
    if (both.isEmpty()) {
        return {};
    }
    // Rows outside both crops are transparent in both pictures, so they need no comparison.
    top = std::max(top, both.top());
    bottom = std::min(bottom, both.bottom());
    // Each row as a full-width run of the union, transparent where a crop does not reach.
    std::vector<uint32_t> beforeRow(size_t(both.width())), afterRow(size_t(both.width()));
    // Returns the image's own row when its crop spans the whole union, and otherwise builds the
    // row in the buffer. Zero is the right filler, since the converters turn a pixel of alpha 0
    // into the word 0. Two buffers are needed because both rows are in use at once.
    auto fill = [&](std::vector<uint32_t> &row, const QImage &image, const QRect &area, int y) -> const uint32_t * {
        if (area == both) {
            return reinterpret_cast<const uint32_t *>(image.constScanLine(y - area.y()));
        }
        std::fill(row.begin(), row.end(), 0u);
        if (y >= area.top() && y <= area.bottom()) {
            std::memcpy(row.data() + (area.x() - both.x()), image.constScanLine(y - area.y()),
                        size_t(area.width()) * 4);
        }
        return row.data();
    };
    // The union is cut into tiles; each tile that differs gives the box of its differing pixels.
    // 16-pixel tiles follow a breathing figure's outline to a quarter of the area, but their hundred-odd boxes a
    // frame doubled the CPU of the program and the X server together: each box is a request of its own.
    constexpr int tileSize = 64;
    // More boxes than this cost more in per-box overhead than the pixels they spare.
    constexpr int mostBoxes = 16;
    // Left and right count from the union's left edge, top and bottom are rows of the frame. A
    // right of -1 marks a tile without differences.
    struct Box {
        int left = INT_MAX, right = -1, top = -1, bottom = -1;
    };
    // Rounded up, so a union 130 pixels wide has three columns, the last only 2 pixels wide.
    const int columns = (both.width() + tileSize - 1) / tileSize;
    std::vector<Box> band(static_cast<size_t>(columns));
    std::vector<QRect> boxes;
    QRect bounds;
    qint64 boxedPixels = 0;
    // Turns the finished row of tiles into frame rectangles and resets it for the next. Boxes of
    // different tiles never overlap, so the sum of their areas counts no pixel twice.
    auto closeBand = [&] {
        for (Box &box : band) {
            if (box.right >= 0) {
                const QRect rect(QPoint(both.x() + box.left, box.top), QPoint(both.x() + box.right, box.bottom));
                boxes.push_back(rect);
                bounds |= rect;
                boxedPixels += qint64(rect.width()) * rect.height();
            }
            box = Box();
        }
    };
    for (int y = top; y <= bottom; ++y) {
        // Tile rows are counted from the top of the union, not from the first row compared, so the
        // first band may be shorter than 64 rows.
        if (y != top && (y - both.top()) % tileSize == 0) {
            closeBand();
        }
        const uint32_t *a = fill(beforeRow, before, beforeArea, y);
        const uint32_t *b = fill(afterRow, after, afterArea, y);
        if (std::memcmp(a, b, size_t(both.width()) * 4) == 0) {
            continue;
        }
        for (int column = 0; column < columns; ++column) {
            const int x = column * tileSize;
            const int width = std::min(tileSize, both.width() - x);
            const auto [spanLeft, spanRight] = differingSpan(a + x, b + x, width);
            if (spanLeft > spanRight) {
                continue;
            }
            Box &box = band[size_t(column)];
            box.left = std::min(box.left, x + spanLeft);
            box.right = std::max(box.right, x + spanRight);
            box.top = box.top < 0 ? y : box.top;
            box.bottom = y;
        }
    }
    // The loop closes a band only on reaching the next one, so the last is closed here.
    closeBand();
    if (boxes.empty()) {
        return {};
    }
    // Two full 64 by 64 boxes side by side fill their bounds and become one rectangle. Two 10 by
    // 10 boxes in the corners of a 500 by 400 area cover 200 of 200000 pixels and stay apart.
    if (int(boxes.size()) > mostBoxes || boxedPixels * 2 > qint64(bounds.width()) * bounds.height()) {
        return bounds;
    }
    QRegion region;
    for (const QRect &box : boxes) {
        region += box;
    }
    return region;
}

void premultiplyRow(unsigned char *pixels, int width) {
    convertRowBgra(pixels, reinterpret_cast<uint32_t *>(pixels), width);
}

// Numbers in the packet are big-endian. When the result is false, first and count are left
// untouched.
bool qtrleChangedRows(const unsigned char *data, int size, int frameHeight, int *first, int *count) {
    if (size < 8) {
        *first = 0; // the format's "nothing changed" frame
        *count = 0;
        return true;
    }
    const uint16_t header = bigEndian16(data + 4);
    // Without this flag the packet carries no row range, so the whole frame counts as rewritten.
    if (!(header & 0x0008)) {
        *first = 0;
        *count = frameHeight;
        return true;
    }
    if (size < 14) {
        return false;
    }
    const int start = bigEndian16(data + 6);
    const int lines = bigEndian16(data + 10);
    // A range that runs past the frame is not believed. Start 100 with 50 lines in a frame of 480
    // passes and yields rows 100 to 149.
    if (start + lines > frameHeight) {
        return false;
    }
    *first = start;
    *count = lines;
    return true;
}

FrameConverter::~FrameConverter() {
    sws_freeContext(scaler);
}

// Marks add up until the next convert, as one range: rows 10 to 19 and then 50 to 59 become 10 to
// 59, with the gap included. Rows beyond the frame are cut off in convert.
void FrameConverter::markChanged(int first, int count) {
    if (count <= 0) {
        return;
    }
    if (changedBottom < changedTop) {
        changedTop = first;
        changedBottom = first + count - 1;
    } else {
        changedTop = std::min(changedTop, first);
        changedBottom = std::max(changedBottom, first + count - 1);
    }
}

bool FrameConverter::convertPlanar(const AVFrame &frame) {
    // The scaler is kept while size and format stay the same. A failed setup leaves it null, so
    // the next frame tries again.
    if (!scaler || scalerWidth != frame.width || scalerHeight != frame.height || scalerFormat != frame.format) {
        sws_freeContext(scaler);
        scaler = sws_alloc_context();
        if (!scaler) {
            return false;
        }
        av_opt_set_int(scaler, "srcw", frame.width, 0);
        av_opt_set_int(scaler, "srch", frame.height, 0);
        av_opt_set_int(scaler, "src_format", frame.format, 0);
        av_opt_set_int(scaler, "dstw", frame.width, 0);
        av_opt_set_int(scaler, "dsth", frame.height, 0);
        av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_BGRA, 0);
        // Source and destination have the same size, so no picture scaling takes place and the
        // cheapest filter is enough.
        av_opt_set_int(scaler, "sws_flags", SWS_POINT, 0);
        av_opt_set_int(scaler, "threads", 2, 0);
        if (sws_init_context(scaler, nullptr, nullptr) < 0) {
            sws_freeContext(scaler);
            scaler = nullptr;
            return false;
        }
        scalerWidth = frame.width;
        scalerHeight = frame.height;
        scalerFormat = frame.format;
    }
    if (planarScratch.width() != frame.width || planarScratch.height() != frame.height) {
        planarScratch = QImage(frame.width, frame.height, QImage::Format_ARGB32_Premultiplied);
        if (planarScratch.isNull()) {
            return false;
        }
    }
    uint8_t *destination[4] = {planarScratch.bits(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {int(planarScratch.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, destination, destinationStride) !=
        frame.height) {
        return false;
    }
    // Without an alpha plane libswscale writes opaque pixels, which need no premultiplying.
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        // libswscale writes straight alpha, while planarScratch is declared premultiplied; this
        // pass in place makes the two agree.
        for (int y = 0; y < frame.height; ++y) {
            uchar *row = planarScratch.scanLine(y);
            convertRowBgra(row, reinterpret_cast<uint32_t *>(row), frame.width);
        }
    }
    return true;
}

bool FrameConverter::convert(const AVFrame &frame, ConvertedFrame *result) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "packed conversions assume QImage's little-endian byte order");
    const int width = frame.width;
    const int height = frame.height;
    if (width <= 0 || height <= 0) {
        return false;
    }
    // The common packed formats are shuffled and premultiplied in one pass, without libswscale; so is ProRes 4444's
    // YUVA, within the visible crop only.
    RowConverter convertRow = packedConverter(frame.format);
    const DeepFormat deep = deepFormat(frame.format);
    const bool deepYuva = deep.convert != nullptr;
    if (!convertRow) {
        allChanged = true; // a whole new picture each time
    }
    // Stored spans are meaningless for another size or format, so they are reset and all rows are
    // scanned again.
    if (width != knownWidth || height != int(rowSpans.size()) || frame.format != knownFormat) {
        rowSpans.assign(size_t(height), {width, -1});
        knownWidth = width;
        knownFormat = frame.format;
        allChanged = true;
    }
    int top = allChanged ? 0 : std::max(0, changedTop);
    int bottom = allChanged ? height - 1 : std::min(height - 1, changedBottom);
    const bool first = previous.frameSize.isEmpty();
    // The marks are used up here, before the steps that can fail. After a false return the caller
    // has to mark all rows as changed, as FrameStream does, or rows of the failed frame would be
    // taken as known.
    allChanged = false;
    changedTop = 0;
    changedBottom = -1;
    if (top > bottom && !first) {
        *result = previous; // the same picture again
        result->changed = QRect();
        return true;
    }
    // There is no earlier picture to build on, so all rows are scanned whatever was marked.
    if (first) {
        top = 0;
        bottom = height - 1;
    }

    const uint8_t *source = frame.data[0];
    std::ptrdiff_t stride = frame.linesize[0];
    uint32_t mask = alphaMask(frame.format);
    if (deepYuva) {
        // Only rows that may have changed are scanned; the others keep the span stored from an
        // earlier frame.
        for (int y = top; y <= bottom; ++y) {
            rowSpans[size_t(y)] = deep.span(
                reinterpret_cast<const uint16_t *>(frame.data[3] + y * std::ptrdiff_t(frame.linesize[3])), width);
        }
    } else {
        if (!convertRow) {
            if (!convertPlanar(frame)) {
                return false;
            }
            source = planarScratch.constBits();
            stride = planarScratch.bytesPerLine();
            // The scratch picture is BGRA whatever the frame's format, so its alpha is in the top
            // byte.
            mask = 0xff000000u;
            convertRow = copyRow;
        }
        for (int y = top; y <= bottom; ++y) {
            rowSpans[size_t(y)] = visibleSpan(source + y * stride, width, mask);
        }
    }
    // Goes over all rows, not just the changed ones, because an unchanged row can still set an
    // edge of the crop. If no row is visible, the image stays null and the placement empty.
    int left = width, right = -1, firstRow = -1, lastRow = -1;
    for (int y = 0; y < height; ++y) {
        const auto [spanLeft, spanRight] = rowSpans[size_t(y)];
        if (spanLeft > spanRight) {
            continue;
        }
        left = std::min(left, spanLeft);
        right = std::max(right, spanRight);
        if (firstRow < 0) {
            firstRow = y;
        }
        lastRow = y;
    }

    ConvertedFrame converted;
    converted.frameSize = QSize(width, height);
    if (firstRow >= 0) {
        // The margin is cut at the frame's edges. In a 1920 by 1080 frame with columns 100 to 299
        // and rows 0 to 499 visible, the crop covers columns 98 to 301 and rows 0 to 501.
        converted.placement = QRect(QPoint(left, firstRow), QPoint(right, lastRow))
                                  .adjusted(-cropMargin, -cropMargin, cropMargin, cropMargin) &
                              QRect(0, 0, width, height);
        const QRect &crop = converted.placement;
        // A new image is made for each changed frame, since earlier results may still share the
        // previous one's pixels. That is why the whole crop is converted, even when few rows
        // changed.
        converted.image = QImage(crop.size(), QImage::Format_ARGB32_Premultiplied);
        if (converted.image.isNull()) {
            return false;
        }
        for (int y = 0; y < crop.height(); ++y) {
            auto *out = reinterpret_cast<uint32_t *>(converted.image.scanLine(y));
            if (deepYuva) {
                // Line sizes are in bytes, so the row offset is added before the cast, and the
                // column offset after it, in 16-bit samples.
                auto plane = [&](int i) {
                    return reinterpret_cast<const uint16_t *>(frame.data[i] +
                                                              (crop.y() + y) * std::ptrdiff_t(frame.linesize[i])) +
                           crop.x();
                };
                deep.convert(plane(0), plane(1), plane(2), plane(3), out, crop.width());
            } else {
                convertRow(source + (crop.y() + y) * stride + 4 * std::ptrdiff_t(crop.x()), out, crop.width());
            }
        }
    }
    converted.changed =
        first ? QRegion(converted.placement)
              : differingArea(previous.image, previous.placement, converted.image, converted.placement, top, bottom);
    // Rows marked as changed may still hold the same pixels. Handing back the previous image keeps
    // its cache key, by which FrameStream::keep counts shared pixels only once.
    if (converted.changed.isEmpty() && !first) {
        converted = previous; // shares the pixels of the picture it repeats
        converted.changed = QRegion();
    }
    // Has to come before the move below, which empties converted. The copy shares the image's
    // pixels rather than duplicating them.
    previous = converted;
    *result = std::move(converted);
    return true;
}
