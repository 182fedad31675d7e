#pragma once

#include "platform/SceneHost.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Chooses the Qt platform before QApplication exists. Returns a reason when there is
// no display to connect to; Qt would otherwise abort with a core dump.
std::optional<QString> prepareDisplayConnection();

class DockEntry;
class PanelProbe;
class LayerSceneHost;
class QtSceneHost;
class WaylandConnection;

// Where reminder panels go, chosen once from what the session offers: layer-shell overlays where the
// compositor advertises zwlr_layer_shell_v1, the program's own X11 windows otherwise.
class SceneHostChoice {
public:
    SceneHostChoice();
    ~SceneHostChoice();
    SceneHost &host();
    bool usesLayerShell() const { return layers != nullptr; }

private:
    std::unique_ptr<QtSceneHost> windows;
    std::shared_ptr<WaylandConnection> wayland;
    std::unique_ptr<LayerSceneHost> layers;
};

// Where a tray menu learns about native panels and the pointer: from the compositor through the layer shell
// when it offers one; null otherwise, where the X11 view of the screen is all there is.
std::unique_ptr<PanelProbe> panelProbeForSession();

// Regular: a taskbar entry with the application's icon stands for the Dock icon; accessory: none.
class QtApplicationHost final : public ApplicationHost {
public:
    QtApplicationHost();
    ~QtApplicationHost() override;
    void setActivationPolicy(Policy policy) override;
    void terminate() override;
    void activate() override {
        if (onActivate) {
            onActivate();
        }
    }
    Policy policy() const { return current; }

    // Brings the window the user reaches the program through forward, when there is one.
    std::function<void()> onActivate;

private:
    Policy current = Policy::accessory;
    std::unique_ptr<DockEntry> dockEntry;
};
