#pragma once

#include "platform/presence/PresenceSource.h"

#include <QDBusConnection>
#include <QDBusVariant>

// XFCE's Do Not Disturb: xfconf's xfce4-notifyd /do-not-disturb and its PropertyChanged signal.
class XfceDoNotDisturb final : public PresenceSource {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.xfce.Xfconf");

    explicit XfceDoNotDisturb(QDBusConnection bus, QObject *parent = nullptr);
    void contribute(PresenceState &state) const override { state.doNotDisturb = state.doNotDisturb || on; }
    QString name() const override { return QStringLiteral("xfconf xfce4-notifyd /do-not-disturb"); }

private Q_SLOTS:
    void propertyChanged(const QString &channel, const QString &property, const QDBusVariant &value);
    void propertyRemoved(const QString &channel, const QString &property);

private:
    void set(bool value);

    bool on = false;
};
