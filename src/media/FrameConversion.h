#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

#include <utility>
#include <vector>

struct AVFrame;
struct SwsContext;

// A decoded frame cut down to the part a viewer can see: most of a companion's full-display frame is
// transparent, so only the bounds of its visible pixels are converted and kept.
struct ConvertedFrame {
    QImage image;    // premultiplied ARGB32 crop of the frame; null when the whole frame is transparent
    QRect placement; // where image lies in the frame, with a transparent margin for smooth scaling
    QSize frameSize; // the whole frame
    // Where the pixels differ from the converter's previous frame, in frame pixels: boxes around changes that lie
    // apart, or one box when they fill most of their bounds; empty when the picture is the same. For a
    // converter's first frame: everything it shows.
    QRegion changed;
};

// Converts the frames of one video, in order, to premultiplied crops. It remembers which pixels of each row
// are visible, so a frame that tells which rows it changed (QuickTime Animation does) costs only those rows.
class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // Rows [first, first + count) may differ from the previous frame; rows outside them are unchanged. Without
    // a call, or after one for another frame size, every row is taken as changed.
    void markChanged(int first, int count);
    void markAllChanged() { allChanged = true; }

    bool convert(const AVFrame &frame, ConvertedFrame *result);

private:
    bool convertPlanar(const AVFrame &frame);

    SwsContext *scaler = nullptr;
    int scalerWidth = 0;
    int scalerHeight = 0;
    int scalerFormat = -1;
    QImage planarScratch; // whole-frame BGRA for formats that go through libswscale

    std::vector<std::pair<int, int>> rowSpans; // visible [left, right] per row; left > right when none
    int knownWidth = 0;
    int knownFormat = -1;
    bool allChanged = true;
    int changedTop = 0;
    int changedBottom = -1; // inclusive; empty while changedBottom < changedTop
    ConvertedFrame previous;
};

// The pixels that differ between two crops of same-sized frames, each standing for its whole frame with
// transparency around it, looking at rows [top, bottom] only (the rest is known to be equal). Changes far apart
// (a blink and a lifted hand) give a box each, so the picture between them is neither repainted nor sent again;
// changes that fill most of their bounds give the bounds.
QRegion differingArea(const QImage &before, const QRect &beforePlacement, const QImage &after,
                    const QRect &afterPlacement, int top, int bottom);

// Premultiplies straight-alpha BGRA pixels in place (QImage's ARGB32 byte order on little-endian machines).
void premultiplyRow(unsigned char *pixels, int width);

// The rows a QuickTime Animation packet rewrites; count 0 for a packet that repeats the previous frame.
// Returns false when the packet does not say (the caller then takes every row as changed).
bool qtrleChangedRows(const unsigned char *data, int size, int frameHeight, int *first, int *count);
