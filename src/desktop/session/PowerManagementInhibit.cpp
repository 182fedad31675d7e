/*
 * Follows the power management service's inhibit state: a signal subscription for later changes
 * and one call for the current value. Both feed hasInhibitChanged, which drops repeats.
 */
#include "desktop/session/PowerManagementInhibit.h"

#include "desktop/session/BusCalls.h"

PowerManagementInhibit::PowerManagementInhibit(QDBusConnection bus, QObject *parent) : PresenceSource(parent) {
    const QString path = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
    const QString interface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");
    // Connected before the call, so a change during the round trip is not lost.
    bus.connect(service, path, interface, QStringLiteral("HasInhibitChanged"), this, SLOT(hasInhibitChanged(bool)));
    callAsync(bus, service, path, interface, QStringLiteral("HasInhibit"), {}, this,
              [this](std::optional<QVariant> value) {
                  if (value) {
                      hasInhibitChanged(value->toBool());
                  }
              });
}

void PowerManagementInhibit::hasInhibitChanged(bool value) {
    if (inhibited != value) {
        inhibited = value;
        Q_EMIT changed();
    }
}
