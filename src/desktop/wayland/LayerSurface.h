#pragma once

#include <QObject>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QPainter;
class WaylandConnection;
struct WaylandOutput;
struct wl_buffer;
struct wl_callback;
struct wl_surface;
struct zwlr_layer_surface_v1;

// A layer-shell overlay covering one output: above full-screen windows, no keyboard, and an empty
// input region, so every click goes to the windows below. Frames are painted into shared-memory
// buffers at the output's scale, damaged only where they changed and paced by frame callbacks.
class LayerSurface final : public QObject {
    Q_OBJECT
public:
    // output null: the compositor picks one. The surface is not mapped until its first paint or map().
    LayerSurface(WaylandConnection &connection, const WaylandOutput *output, QObject *parent = nullptr);
    ~LayerSurface() override;

    // Paints the given area (logical pixels) over a transparent background; the painter is set up in logical
    // pixels at the output's scale.
    std::function<void(QPainter &painter, const QRect &area)> paintContent;

    bool isConfigured() const { return logicalSize.isValid() && !logicalSize.isEmpty(); }
    bool isClosed() const { return layerSurface == nullptr; }
    QSize size() const { return logicalSize; }
    int scale() const { return bufferScale; }
    uint32_t outputName() const { return outputGlobal; }

    // Asks for this area to be painted in the next frame; the first request paints everything.
    void requestPaint(const QRegion &area);
    // Maps the surface wholly transparent now, with both buffers' memory touched.
    void map();
    // The compositor's output scale changed.
    void setScale(int scale);

Q_SIGNALS:
    // The compositor gave the surface its size; repaint.
    void configured();
    // The compositor closed the surface (its output went away); it shows nothing any more.
    void closed();
    // A frame reached the compositor; drewArea is the painted area.
    void frameCommitted(const QRect &drewArea);

private:
    struct Buffer;
    void onConfigure(uint32_t serial, uint32_t width, uint32_t height);
    void onClosed();
    void onFrameDone();
    void scheduleFrame();
    void drawFrame();
    Buffer *freeBuffer();
    bool allocateBuffers();
    void releaseBuffers();
    void destroySurface();

    WaylandConnection &connection;
    uint32_t outputGlobal = 0;
    wl_surface *surface = nullptr;
    zwlr_layer_surface_v1 *layerSurface = nullptr;
    wl_callback *frameCallback = nullptr;
    std::array<std::unique_ptr<Buffer>, 2> buffers;
    QSize logicalSize;
    int bufferScale = 1;
    int committedScale = 0;
    QRegion pending; // logical area to paint in the next frame
    bool mapped = false;
    bool frameQueued = false;

    friend struct LayerSurfaceEvents;
};
