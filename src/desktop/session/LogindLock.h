/*
 * Contributes the lock state of one logind session to a PresenceState. Replies and signals from
 * the bus keep a cached flag current, so contribute merges it without making a bus call.
 */
#pragma once

#include "platform/PresenceSource.h"

#include <QDBusConnection>
#include <QVariantMap>

// The login session's LockedHint on the system bus, set by lock screens of every desktop.
class LogindLock final : public PresenceSource {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.login1");

    explicit LogindLock(QDBusConnection systemBus, QObject *parent = nullptr);
    // The OR keeps a lock that another source has already reported; an unlocked session here never
    // clears it.
    void contribute(PresenceState &state) const override { state.locked = state.locked || locked; }
    QString name() const override { return QStringLiteral("logind LockedHint"); }

private Q_SLOTS:
    void propertiesChanged(const QString &interface, const QVariantMap &changedProperties, const QStringList &invalidated);

private:
    void follow(const QString &sessionPath);
    void setLocked(bool value);

    QDBusConnection bus;
    QString sessionPath;
    bool locked = false;
};
