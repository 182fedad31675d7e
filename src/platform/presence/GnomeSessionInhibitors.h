#pragma once

#include "platform/presence/PresenceSource.h"

#include <QDBusConnection>
#include <QDBusObjectPath>

// Idle inhibitors held through GNOME's session manager (players, presentations, browsers, calls):
// bit 8 of InhibitedActions, read again whenever an inhibitor comes or goes.
class GnomeSessionInhibitors final : public PresenceSource {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.gnome.SessionManager");
    static constexpr uint idleFlag = 8;

    explicit GnomeSessionInhibitors(QDBusConnection bus, QObject *parent = nullptr);
    void contribute(PresenceState &state) const override { state.inhibited = state.inhibited || inhibited; }
    QString name() const override { return service; }

private Q_SLOTS:
    void inhibitorsChanged(const QDBusObjectPath &inhibitor);

private:
    void read();

    QDBusConnection bus;
    bool inhibited = false;
};
