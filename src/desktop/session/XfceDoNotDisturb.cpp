/*
 * Mirrors one desktop setting, read over D-Bus, in a flag that contribute adds to the presence
 * state. The signals are subscribed to before the current value is requested, so a change in
 * between is not missed. Reply, change and removal all end in set, which emits changed only when
 * the flag flips.
 */
#include "desktop/session/XfceDoNotDisturb.h"

#include "desktop/session/BusCalls.h"

#include <QDBusMessage>

namespace {
const QString path = QStringLiteral("/org/xfce/Xfconf");
const QString interface = QStringLiteral("org.xfce.Xfconf");
const QString notifydChannel = QStringLiteral("xfce4-notifyd");
const QString dndProperty = QStringLiteral("/do-not-disturb");
} // namespace

XfceDoNotDisturb::XfceDoNotDisturb(QDBusConnection bus, QObject *parent) : PresenceSource(parent) {
    bus.connect(service, path, interface, QStringLiteral("PropertyChanged"), this,
                SLOT(propertyChanged(QDBusMessage)));
    bus.connect(service, path, interface, QStringLiteral("PropertyRemoved"), this,
                SLOT(propertyRemoved(QString, QString)));
    callAsync(bus, service, path, interface, QStringLiteral("GetProperty"), {notifydChannel, dndProperty}, this,
              [this](std::optional<QVariant> value) {
                  // Without a value the flag keeps what it has.
                  if (value) {
                      set(value->toBool());
                  }
              });
}

void XfceDoNotDisturb::propertyChanged(const QDBusMessage &message) {
    const QVariantList arguments = message.arguments();
    // The signal carries channel, property and value, and other settings use it too.
    if (arguments.size() == 3 && arguments[0].toString() == notifydChannel && arguments[1].toString() == dndProperty) {
        set(arguments[2].value<QDBusVariant>().variant().toBool());
    }
}

// A removed property counts as off.
void XfceDoNotDisturb::propertyRemoved(const QString &changedChannel, const QString &changedProperty) {
    if (changedChannel == notifydChannel && changedProperty == dndProperty) {
        set(false);
    }
}

void XfceDoNotDisturb::set(bool value) {
    if (on != value) {
        on = value;
        Q_EMIT changed();
    }
}
