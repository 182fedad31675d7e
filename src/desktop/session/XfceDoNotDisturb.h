#pragma once

#include "platform/PresenceSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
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
    // Taken whole: a slot with a QDBusVariant parameter is never called for this signal.
    void propertyChanged(const QDBusMessage &message);
    void propertyRemoved(const QString &channel, const QString &property);

private:
    void set(bool value);

    bool on = false;
};
