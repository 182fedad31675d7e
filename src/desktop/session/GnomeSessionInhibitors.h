#pragma once

#include "platform/PresenceSource.h"

#include <QDBusConnection>
#include <QVariantMap>

// Idle inhibitors held through GNOME's session manager (players, presentations, browsers, calls):
// bit 8 of InhibitedActions, followed through PropertiesChanged (InhibitorAdded comes before the
// property has changed, so it is no cue to read it).
class GnomeSessionInhibitors final : public PresenceSource {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.gnome.SessionManager");
    static constexpr uint idleFlag = 8;

    explicit GnomeSessionInhibitors(QDBusConnection bus, QObject *parent = nullptr);
    void contribute(PresenceState &state) const override { state.inhibited = state.inhibited || inhibited; }
    QString name() const override { return service; }

private Q_SLOTS:
    void propertiesChanged(const QString &interface, const QVariantMap &changedProperties, const QStringList &invalidated);

private:
    void read();
    void set(uint actions);

    QDBusConnection bus;
    bool inhibited = false;
};
