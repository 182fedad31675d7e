/*
 * Offers the notification server's inhibited state as one input to a PresenceState. The flag
 * starts false and is updated by the bus replies and signals, so a server that never reports the
 * property leaves the combined state untouched.
 */
#pragma once

#include "platform/PresenceSource.h"

#include <QDBusConnection>
#include <QVariantMap>

// KDE's Do Not Disturb: the notification server's Inhibited property and its PropertiesChanged signal.
class NotificationsInhibited final : public PresenceSource {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");

    explicit NotificationsInhibited(QDBusConnection bus, QObject *parent = nullptr);
    // Merged by OR, so false here does not cancel another source's do-not-disturb.
    void contribute(PresenceState &state) const override { state.doNotDisturb = state.doNotDisturb || inhibited; }
    QString name() const override { return QStringLiteral("org.freedesktop.Notifications Inhibited"); }

private Q_SLOTS:
    void propertiesChanged(const QString &interface, const QVariantMap &changedProperties, const QStringList &invalidated);

private:
    void set(bool value);

    bool inhibited = false;
};
