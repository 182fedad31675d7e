/*
 * Keeps a displays-off flag in step with the compositor's PowerSaveMode. Property signals,
 * explicit reads and changes of the service's owner all lead to setMode, which reduces the mode to
 * off or not off and emits changed only when that result flips.
 */
#include "desktop/session/MutterPowerSaveMode.h"

#include "desktop/session/BusCalls.h"

#include <QDBusServiceWatcher>

namespace {
const QString path = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
const QString interface = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString modeProperty = QStringLiteral("PowerSaveMode");
} // namespace

MutterPowerSaveMode::MutterPowerSaveMode(QDBusConnection connection, QObject *parent)
    : PresenceSource(parent), bus(std::move(connection)) {
    // Subscribed before the first read, so a change during the read is still delivered.
    bus.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    // A shell that crashed or restarted while the displays were off must not hold the companion for good.
    owner = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                if (newOwner.isEmpty()) {
                    // An empty variant does not convert to a number, so setMode takes it as not
                    // off.
                    setMode({});
                } else {
                    read();
                }
            });
    read();
}

void MutterPowerSaveMode::propertiesChanged(const QString &changedInterface, const QVariantMap &changedProperties,
                                            const QStringList &invalidated) {
    if (changedInterface != interface) {
        return;
    }
    if (const auto value = changedProperties.constFind(modeProperty); value != changedProperties.constEnd()) {
        setMode(*value);
    } else if (invalidated.contains(modeProperty)) {
        read();
    }
}

void MutterPowerSaveMode::read() {
    // A failed read is passed on as an empty variant and so clears an earlier off state instead of
    // keeping it.
    readPropertyAsync(bus, service, path, interface, modeProperty, this,
                      [this](std::optional<QVariant> mode) { setMode(mode.value_or(QVariant())); });
}

void MutterPowerSaveMode::setMode(const QVariant &mode) {
    bool known = false;
    const int value = mode.toInt(&known);
    // Mode 3 gives true and -1 gives false. A move from 1 to 3 stays off and emits nothing.
    const bool now = known && isOff(value);
    if (now != off) {
        off = now;
        Q_EMIT changed();
    }
}
