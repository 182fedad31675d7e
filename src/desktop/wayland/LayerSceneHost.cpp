/*
 * Shows click-through videos on layer-shell surfaces and passes other panels to the window-based
 * host. Surfaces and a video can be prepared ahead; openPanel then takes the surface made for its
 * output, or creates one, and wraps it in a LayerPanel that ties it to a composition. One timer
 * limits how long unused preparations live, and releasePrepared drops them together. Without a
 * connected layer shell, panels and video preparation go to the window host instead.
 */
#include "desktop/wayland/LayerSceneHost.h"

#include "desktop/wayland/LayerSurface.h"
#include "desktop/wayland/WaylandConnection.h"
#include "platform/MediaProbe.h"
#include "presentation/ReminderView.h"
#include "presentation/VideoComposition.h"

#include <QPainter>

#include <algorithm>

namespace {

// A video panel on a layer surface: the composition paints into the surface's buffers.
class LayerPanel final : public Panel {
public:
    // Wires both ways: the surface calls paintContent to be drawn, the composition reports changed
    // areas to requestPaint, and a configure resizes the composition. The lambdas hold raw
    // pointers, so close must undo the wiring in order.
    LayerPanel(std::unique_ptr<LayerSurface> layer, const PanelContent &content, std::function<void()> painted)
        : surface(std::move(layer)) {
        // Until the compositor has configured the surface its size is unknown, so the content's
        // size stands in; the configured handler corrects it.
        const QSize size = surface->isConfigured() ? surface->size() : content.size;
        composition = std::make_unique<VideoComposition>(reminderVideo(content), size);
        VideoComposition *painter = composition.get();
        surface->paintContent = [painter, painted = std::move(painted)](QPainter &target, const QRect &) {
            if (painter->paint(target) && painted) {
                painted();
            }
        };
        QObject::connect(painter, &VideoComposition::changed, surface.get(),
                         [layer = surface.get()](const QRegion &area) { layer->requestPaint(area); });
        QObject::connect(surface.get(), &LayerSurface::configured, painter,
                         [painter, layer = surface.get()] { painter->resize(layer->size()); });
        surface->requestPaint(composition->rect());
    }
    ~LayerPanel() override { close(); }

    // Also run by the destructor, so a second call must find nothing to do; the empty surface
    // pointer marks that.
    void close() override {
        if (!surface) {
            return;
        }
        // Cut first, as the callback points at the composition that is about to be given up. After
        // release() the member is null, which setHeld and playsIdleLoop check.
        surface->paintContent = nullptr;
        surface.reset(); // unmaps at once
        // Later: close may come from the composition's own end handler.
        composition.release()->deleteLater();
    }
    void setHeld(bool held) override {
        if (composition) {
            composition->setHeld(held);
        }
    }
    bool playsIdleLoop() const override {
        return composition && composition->playsIdleLoop();
    }

private:
    std::unique_ptr<LayerSurface> surface;
    std::unique_ptr<VideoComposition> composition;
};

} // namespace

LayerSceneHost::LayerSceneHost(std::shared_ptr<WaylandConnection> connection, SceneHost &windows,
                               std::chrono::milliseconds preparedLifetime)
    : connection(std::move(connection)), windows(windows) {
    releaseTimer.setSingleShot(true);
    releaseTimer.setInterval(preparedLifetime);
    QObject::connect(&releaseTimer, &QTimer::timeout, [this] { releasePrepared(); });
}

LayerSceneHost::~LayerSceneHost() = default;

QList<ScreenInfo> LayerSceneHost::screens() const {
    return windows.screens();
}

// Tries name, then origin, then list position, and takes the first match. Null means that none
// fitted.
const WaylandOutput *LayerSceneHost::outputFor(const ScreenInfo &screen) const {
    const auto outputs = connection->outputs();
    for (const WaylandOutput *output : outputs) {
        if (!output->name.isEmpty() && output->name == screen.name) {
            return output;
        }
    }
    // An X11 client sees each output where the compositor's logical layout puts it.
    for (const WaylandOutput *output : outputs) {
        const QPoint origin = output->logical.isValid() ? output->logical.topLeft() : output->position;
        if (origin == screen.frame.topLeft()) {
            return output;
        }
    }
    // Screens and outputs are both listed in the compositor's order.
    const QList<ScreenInfo> all = windows.screens();
    // Bounded by the shorter list, since the two can differ in length while a display is being
    // plugged in.
    for (qsizetype index = 0; index < all.size() && index < qsizetype(outputs.size()); ++index) {
        if (all[index].name == screen.name) {
            return outputs[size_t(index)];
        }
    }
    return nullptr;
}

std::unique_ptr<Panel> LayerSceneHost::openPanel(const ScreenInfo &screen, const QRect &contentRect,
                                                 bool ignoresMouseEvents, const PanelContent &content) {
    // The layer path needs all of these at once; a panel that takes clicks, for one, goes to the
    // windows with its arguments unchanged.
    if (!content.videoPath || !ignoresMouseEvents || !connection->isConnected() || !connection->layerShell()) {
        return windows.openPanel(screen, contentRect, ignoresMouseEvents, content);
    }
    const WaylandOutput *output = outputFor(screen);
    std::unique_ptr<LayerSurface> surface = takePrepared(output);
    if (!surface) {
        surface = std::make_unique<LayerSurface>(*connection, output);
    }
    std::function<void()> painted;
    if (onFramePainted) {
        // The raw pointer stays valid when the unique_ptr is moved into the panel below, because
        // the surface itself does not move. The callback lives in paintContent, which close
        // clears.
        painted = [this, screen, layer = surface.get()] { onFramePainted(screen, layer->size(), layer->scale()); };
    }
    auto panel = std::make_unique<LayerPanel>(std::move(surface), content, std::move(painted));
    if (preparedVideo.holds()) {
        // Let go once the scene's players have joined its stream: they open one per display, in this pass.
        QMetaObject::invokeMethod(&releaseTimer, [this] { preparedVideo.release(); }, Qt::QueuedConnection);
    }
    return panel;
}

void LayerSceneHost::prepareDisplayPanels() {
    if (!connection->isConnected() || !connection->layerShell()) {
        return;
    }
    loadMediaAhead();
    bool added = false;
    for (const WaylandOutput *output : connection->outputs()) {
        // A surface counts only at the output's present scale, so an output whose scale changed
        // gets a fresh one.
        const bool have = std::any_of(prepared.begin(), prepared.end(), [&](const auto &surface) {
            return surface->outputName() == output->globalName && surface->scale() == output->scale;
        });
        if (!have) {
            auto surface = std::make_unique<LayerSurface>(*connection, output);
            // Mapped wholly transparent and click-through: the scene's first frame only paints the figure.
            surface->map();
            prepared.push_back(std::move(surface));
            added = true;
        }
    }
    // A call that adds nothing does not prolong the life of what is already waiting.
    if (added) {
        releaseTimer.start();
    }
}

std::unique_ptr<LayerSurface> LayerSceneHost::takePrepared(const WaylandOutput *output) {
    for (auto it = prepared.begin(); it != prepared.end(); ++it) {
        // A null output matches nothing, and a surface the compositor closed is passed over; it
        // stays listed until releasePrepared.
        if (output && (*it)->outputName() == output->globalName && !(*it)->isClosed()) {
            std::unique_ptr<LayerSurface> surface = std::move(*it);
            prepared.erase(it);
            // No surface is left to expire. A prepared video still held is let go by openPanel,
            // the caller.
            if (prepared.empty()) {
                releaseTimer.stop();
            }
            return surface;
        }
    }
    return nullptr;
}

void LayerSceneHost::prepareVideo(const QString &path) {
    if (!connection->isConnected() || !connection->layerShell()) {
        windows.prepareVideo(path);
        return;
    }
    loadMediaAhead();
    preparedVideo.prepare(path);
    // Restarts the shared timer, so surfaces already waiting get the full time again too.
    releaseTimer.start();
}

void LayerSceneHost::releasePrepared() {
    releaseTimer.stop();
    preparedVideo.release();
    prepared.clear();
}
