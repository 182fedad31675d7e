#pragma once

#include "media/FfmpegMedia.h"
#include "platform/SceneHost.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class LayerSurface;
class WaylandConnection;
struct WaylandOutput;

// Full-display video panels as layer-shell overlays, one per output, that never take a click; every
// other panel (the card) comes from `windows`, the program's own top-level windows.
class LayerSceneHost final : public SceneHost {
public:
    // Prepared surfaces no scene took within preparedLifetime are let go.
    LayerSceneHost(std::shared_ptr<WaylandConnection> connection, SceneHost &windows,
                   std::chrono::milliseconds preparedLifetime = std::chrono::seconds(10));
    ~LayerSceneHost() override;

    QList<ScreenInfo> screens() const override;
    std::unique_ptr<Panel> openPanel(const ScreenInfo &screen, const QRect &contentRect, bool ignoresMouseEvents,
                                     const PanelContent &content) override;
    void prepareDisplayPanels() override;
    void prepareVideo(const QString &path) override;
    std::optional<QString> videoProblem(const QString &path) const override { return windows.videoProblem(path); }

    // Prepared surfaces waiting for a scene.
    int preparedCount() const { return int(prepared.size()); }
    // Told each time a panel's frame (video or end frame) was drawn and sent, with the panel's size in logical
    // pixels and its scale; for benchmarks and tests.
    std::function<void(const ScreenInfo &screen, QSize size, int scale)> onFramePainted;

private:
    const WaylandOutput *outputFor(const ScreenInfo &screen) const;
    std::unique_ptr<LayerSurface> takePrepared(const WaylandOutput *output);
    void releasePrepared();

    std::shared_ptr<WaylandConnection> connection;
    SceneHost &windows;
    std::vector<std::unique_ptr<LayerSurface>> prepared;
    PreparedVideo preparedVideo;
    QTimer releaseTimer;
};
