#pragma once

#include "presentation/FramePresenter.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// On an X server (not XWayland, whose panels restate their shapes before every frame): a frame's part is painted
// into the window's own drawing memory and sent without Qt's repaint pass, which would wait for the server to
// finish reading before each frame and cost the program, the server and the compositor a wakeup each.
// Where the server shares memory with us, the part goes through a segment of our own and the requests stay a few
// bytes, so that every display's frame of one instant leaves in the event loop's one flush; the segment is written
// again only once the server says it has read it. Otherwise the pixels go in the requests themselves.
class X11FramePresenter final : public FramePresenter {
public:
    X11FramePresenter() = default;
    X11FramePresenter(const X11FramePresenter &) = delete;
    X11FramePresenter &operator=(const X11FramePresenter &) = delete;
    ~X11FramePresenter() override;

    bool present(QWidget &widget, const QRegion &area, const std::function<void(QPainter &)> &paint) override;

    // Frames sent this way, and of them those that went through shared memory, for tests and benchmarks.
    static long presentedFrames();
    static long sharedFrames();
    // Whether presenters made from now on may share memory with the server; tests turn it off to try the other way.
    static void allowSharedMemory(bool allowed);

    // From the connection's event filter: the server has read all it was sent up to this request, or failed it.
    void segmentRead(uint32_t sequence);

private:
    bool ready(QWidget &window);
    bool openSegment();
    void closeSegment();

    uint32_t windowId = 0;
    uint32_t gc = 0;
    bool usable = false;
    QByteArray rows; // one part's pixels, packed, when they go in the requests

    // Two halves, filled in turn, frame after frame; the first put into a half asks the server to say when it is
    // done, which tells that every put from the other half has been read, so that half may be written again.
    // One report for a half's worth of frames, not one a frame, spares the program its wakeups.
    struct Segment {
        uint32_t id = 0; // 0: none (yet, or the server offers none)
        uint8_t *memory = nullptr;
        size_t halfSize = 0;
        bool tried = false;
        int half = 0;
        size_t used = 0; // of the half being filled
        bool reading[2] = {false, false}; // the server may still be reading this half
        uint32_t readSequence[2] = {0, 0};
        } segment;
};
