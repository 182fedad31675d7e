/*
 * Feeds the cached power inhibit flag into a PresenceState. It stays false until the service
 * answers or signals otherwise.
 */
#pragma once

#include "platform/PresenceSource.h"

#include <QDBusConnection>

// KDE's org.freedesktop.PowerManagement.Inhibit: HasInhibit() and its HasInhibitChanged signal.
class PowerManagementInhibit final : public PresenceSource {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.PowerManagement");

    explicit PowerManagementInhibit(QDBusConnection bus, QObject *parent = nullptr);
    // An inhibit already found by another source survives, since the values are joined by OR.
    void contribute(PresenceState &state) const override { state.inhibited = state.inhibited || inhibited; }
    QString name() const override { return service; }

private Q_SLOTS:
    void hasInhibitChanged(bool value);

private:
    bool inhibited = false;
};
