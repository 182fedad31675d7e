#pragma once

#include "platform/PresenceSource.h"

#include <memory>

class WaylandConnection;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle_timeout;

// Idle time from a Wayland compositor over the process's own connection: ext_idle_notifier_v1, else
// org_kde_kwin_idle (KWin, sway 1.7). A wl_seat and no surface; the compositor says idled and resumed.
class WaylandIdle final : public PresenceSource {
    Q_OBJECT
public:
    // Nothing without a compositor offering either global and a seat.
    static std::unique_ptr<WaylandIdle> open(int idleMilliseconds = awayIdleMilliseconds,
                                             std::shared_ptr<WaylandConnection> connection = nullptr,
                                             QObject *parent = nullptr);
    ~WaylandIdle() override;
    void contribute(PresenceState &state) const override { state.idle = state.idle || idle; }
    QString name() const override;
    bool isIdle() const { return idle; }

    // Events from the compositor.
    void setIdle(bool value);

private:
    WaylandIdle(std::shared_ptr<WaylandConnection> connection, QObject *parent);

    std::shared_ptr<WaylandConnection> connection;
    ext_idle_notification_v1 *notification = nullptr;
    org_kde_kwin_idle_timeout *kdeTimeout = nullptr;
    bool idle = false;
};
