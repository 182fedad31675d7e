#pragma once

#include "platform/PresenceSource.h"

#include <map>
#include <memory>

class WaylandConnection;
struct org_kde_kwin_dpms;
struct org_kde_kwin_dpms_manager;

// Whether the compositor has switched every output off, from KWin's org_kde_kwin_dpms, told by events.
class WaylandDpms final : public PresenceSource {
    Q_OBJECT
public:
    // Nothing without the global.
    static std::unique_ptr<WaylandDpms> open(std::shared_ptr<WaylandConnection> connection = nullptr,
                                             QObject *parent = nullptr);
    ~WaylandDpms() override;
    void contribute(PresenceState &state) const override { state.outputsOff = state.outputsOff || off; }
    QString name() const override { return QStringLiteral("org_kde_kwin_dpms"); }

    // Events from the compositor.
    struct Output {
        bool supported = false;
        bool on = true;
    };
    // An output's events are complete.
    void settle();
    Output &output(org_kde_kwin_dpms *dpms) { return outputs[dpms]; }

private:
    WaylandDpms(std::shared_ptr<WaylandConnection> connection, QObject *parent);
    void watchOutputs();

    std::shared_ptr<WaylandConnection> connection;
    org_kde_kwin_dpms_manager *manager = nullptr;
    std::map<org_kde_kwin_dpms *, Output> outputs;
    std::map<const void *, org_kde_kwin_dpms *> watched; // by wl_output
    bool off = false;
};
