/*
 * Mirrors the notification server's Inhibited property into a flag. The constructor subscribes to
 * property changes and then reads the current value once; both routes go through set, which emits
 * changed only when the flag flips.
 */
#include "desktop/session/NotificationsInhibited.h"

#include "desktop/session/BusCalls.h"

namespace {
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

NotificationsInhibited::NotificationsInhibited(QDBusConnection bus, QObject *parent) : PresenceSource(parent) {
    // Connecting first means a change between the request and its reply is still seen.
    bus.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    // Servers without the property (GNOME's, XFCE's) answer with an error: never inhibited.
    readPropertyAsync(bus, service, path, interface, QStringLiteral("Inhibited"), this,
                      [this](std::optional<QVariant> value) {
                          if (value) {
                              set(value->toBool());
                          }
                      });
}

void NotificationsInhibited::propertiesChanged(const QString &changedInterface, const QVariantMap &changedProperties,
                                               const QStringList &) {
    // The server's object can carry other interfaces, whose changes use the same signal.
    if (changedInterface != interface) {
        return;
    }
    // The map holds just the properties that changed, so a missing entry means the flag must stay
    // as it is.
    if (const auto value = changedProperties.constFind(QStringLiteral("Inhibited"));
        value != changedProperties.constEnd()) {
        set(value->toBool());
    }
}

void NotificationsInhibited::set(bool value) {
    if (inhibited != value) {
        inhibited = value;
        Q_EMIT changed();
    }
}
