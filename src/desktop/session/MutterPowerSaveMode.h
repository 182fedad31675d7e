#pragma once

#include "platform/PresenceSource.h"

#include <QDBusConnection>
#include <QVariantMap>

class QDBusServiceWatcher;

// Whether GNOME's compositor has switched the displays off: Mutter's PowerSaveMode, as gnome-settings-daemon
// sets it, followed through PropertiesChanged. A compositor that leaves the bus takes its "off" with it; a new
// one is asked again.
class MutterPowerSaveMode final : public PresenceSource {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.gnome.Mutter.DisplayConfig");

    explicit MutterPowerSaveMode(QDBusConnection bus, QObject *parent = nullptr);
    void contribute(PresenceState &state) const override { state.outputsOff = state.outputsOff || off; }
    QString name() const override { return QStringLiteral("org.gnome.Mutter.DisplayConfig PowerSaveMode"); }

    // 1 standby, 2 suspend and 3 off are off; 0 on and -1 unknown are not.
    static bool isOff(int mode) { return mode >= 1 && mode <= 3; }

private Q_SLOTS:
    void propertiesChanged(const QString &interface, const QVariantMap &changedProperties,
                           const QStringList &invalidated);

private:
    void read();
    void setMode(const QVariant &mode);

    QDBusConnection bus;
    QDBusServiceWatcher *owner = nullptr;
    bool off = false;
};
