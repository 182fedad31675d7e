#include "platform/presence/GnomeSessionInhibitors.h"

#include "platform/presence/BusCalls.h"

namespace {
const QString path = QStringLiteral("/org/gnome/SessionManager");
const QString interface = QStringLiteral("org.gnome.SessionManager");
} // namespace

GnomeSessionInhibitors::GnomeSessionInhibitors(QDBusConnection connection, QObject *parent)
    : PresenceSource(parent), bus(std::move(connection)) {
    bus.connect(service, path, interface, QStringLiteral("InhibitorAdded"), this,
                SLOT(inhibitorsChanged(QDBusObjectPath)));
    bus.connect(service, path, interface, QStringLiteral("InhibitorRemoved"), this,
                SLOT(inhibitorsChanged(QDBusObjectPath)));
    read();
}

void GnomeSessionInhibitors::inhibitorsChanged(const QDBusObjectPath &) { read(); }

void GnomeSessionInhibitors::read() {
    readPropertyAsync(bus, service, path, interface, QStringLiteral("InhibitedActions"), this,
                      [this](std::optional<QVariant> actions) {
                          const bool value = actions && (actions->toUInt() & idleFlag) != 0;
                          if (value != inhibited) {
                              inhibited = value;
                              Q_EMIT changed();
                          }
                      });
}
