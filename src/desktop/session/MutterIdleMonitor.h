#pragma once

#include "platform/PresenceSource.h"

#include <QDBusConnection>

// Idle time from GNOME's compositor: one idle watch and, once it fired, a one-shot user-active watch.
// WatchFired goes only to the connection that added the watch, so no polling and no broadcast.
class MutterIdleMonitor final : public PresenceSource {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.gnome.Mutter.IdleMonitor");

    explicit MutterIdleMonitor(QDBusConnection bus, int idleMilliseconds = awayIdleMilliseconds,
                               QObject *parent = nullptr);
    void contribute(PresenceState &state) const override { state.idle = state.idle || idle; }
    QString name() const override { return QStringLiteral("GNOME idle monitor"); }
    bool isIdle() const { return idle; }

private Q_SLOTS:
    void watchFired(uint id);

private:
    void setIdle(bool value);
    void addUserActiveWatch();

    QDBusConnection bus;
    int idleMilliseconds;
    bool idle = false;
    std::optional<uint> idleWatch;
    std::optional<uint> activeWatch;
};
