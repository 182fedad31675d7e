#pragma once

#include "platform/PresenceSource.h"

#include <map>
#include <memory>

class WaylandConnection;
struct wl_output;

// Whether the compositor has switched every output off, told by events: KWin's org_kde_kwin_dpms, or wlroots'
// zwlr_output_power_manager_v1 (sway and the other wlroots compositors), whichever the compositor offers.
class WaylandDpms final : public PresenceSource {
    Q_OBJECT
public:
    // Nothing without either global.
    static std::unique_ptr<WaylandDpms> open(std::shared_ptr<WaylandConnection> connection = nullptr,
                                             QObject *parent = nullptr);
    ~WaylandDpms() override;
    void contribute(PresenceState &state) const override { state.outputsOff = state.outputsOff || off; }
    QString name() const override;

    // Events from the compositor, by the protocol's object for one output.
    struct Output {
        bool supported = false;
        bool on = true;
    };
    Output &output(void *power) { return outputs[power]; }
    // An output's events are complete.
    void settle();

private:
    enum class Protocol { kwin, wlroots };
    WaylandDpms(std::shared_ptr<WaylandConnection> connection, Protocol protocol, QObject *parent);
    void watchOutputs();
    void *watch(wl_output *output);
    void release(void *power);

    std::shared_ptr<WaylandConnection> connection;
    const Protocol protocol;
    void *manager = nullptr;
    std::map<void *, Output> outputs;
    std::map<const void *, void *> watched; // by wl_output
    bool off = false;
};
