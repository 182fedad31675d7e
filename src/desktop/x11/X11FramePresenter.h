#pragma once

#include "presentation/FramePresenter.h"

#include <QByteArray>

#include <cstdint>

// On an X server (not XWayland, whose panels restate their shapes before every frame): a frame's part is painted
// into the window's own drawing memory and sent with one PutImage, flushed with everything else the event loop
// sends. Qt's repaint pass would wait for the server to finish reading its shared memory before each frame,
// which costs the program, the server and the compositor a wakeup each; the displays' frames now go together.
class X11FramePresenter final : public FramePresenter {
public:
    bool present(QWidget &widget, const QRegion &area, const std::function<void(QPainter &)> &paint) override;

    // Frames sent this way, for tests and benchmarks.
    static long presentedFrames();

private:
    bool ready(QWidget &window);

    uint32_t windowId = 0;
    uint32_t gc = 0;
    bool usable = false;
    QByteArray rows; // one part's pixels, packed
};
