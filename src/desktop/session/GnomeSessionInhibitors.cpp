/*
 * Tracks whether GNOME's session manager holds an idle inhibitor. The constructor subscribes to
 * property changes and then asks for the current value without waiting, so the state is not
 * inhibited until an answer arrives. Values from signals and from reads both end in set, which
 * alone changes the state and emits changed.
 */
#include "desktop/session/GnomeSessionInhibitors.h"

#include "desktop/session/BusCalls.h"

namespace {
const QString path = QStringLiteral("/org/gnome/SessionManager");
const QString interface = QStringLiteral("org.gnome.SessionManager");
} // namespace

GnomeSessionInhibitors::GnomeSessionInhibitors(QDBusConnection connection, QObject *parent)
    : PresenceSource(parent), bus(std::move(connection)) {
    // Subscribed before the first read, so that a change happening while the read is under way is
    // still noticed.
    bus.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    read();
}

void GnomeSessionInhibitors::propertiesChanged(const QString &changedInterface, const QVariantMap &changedProperties,
                                               const QStringList &invalidated) {
    // The signal is shared by all interfaces on this object path.
    if (changedInterface != interface) {
        return;
    }
    const QString actionsProperty = QStringLiteral("InhibitedActions");
    if (const auto value = changedProperties.constFind(actionsProperty); value != changedProperties.constEnd()) {
        set(value->toUInt());
    } else if (invalidated.contains(actionsProperty)) {
        // An invalidated property is announced without its new value, so it has to be fetched.
        read();
    }
}

void GnomeSessionInhibitors::read() {
    // A failed read counts as no inhibitors, so a session manager that does not answer cannot
    // leave the state stuck at inhibited.
    readPropertyAsync(bus, service, path, interface, QStringLiteral("InhibitedActions"), this,
                      [this](std::optional<QVariant> actions) { set(actions ? actions->toUInt() : 0); });
}

void GnomeSessionInhibitors::set(uint actions) {
    // Other bits are ignored: 12 contains 8 and counts as inhibited, 4 does not. Going from 12 to
    // 13 changes nothing and emits nothing.
    const bool value = (actions & idleFlag) != 0;
    if (value != inhibited) {
        inhibited = value;
        Q_EMIT changed();
    }
}
