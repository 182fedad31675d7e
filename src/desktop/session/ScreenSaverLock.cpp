/*
 * Follows one screen saver service, chosen by the caller, through its change signal and one
 * initial query.
 */
#include "desktop/session/ScreenSaverLock.h"

#include "desktop/session/BusCalls.h"

ScreenSaverLock::ScreenSaverLock(QDBusConnection bus, const QString &service, QObject *parent)
    : PresenceSource(parent), serviceName(service) {
    const QString interface = service;
    // The object path comes from the service name: org.gnome.ScreenSaver becomes
    // /org/gnome/ScreenSaver.
    const QString path = QLatin1Char('/') + QString(service).replace(QLatin1Char('.'), QLatin1Char('/'));
    bus.connect(service, path, interface, QStringLiteral("ActiveChanged"), this, SLOT(activeChanged(bool)));
    callAsync(bus, service, path, interface, QStringLiteral("GetActive"), {}, this,
              [this](std::optional<QVariant> value) {
                  // NotSupported (GNOME's proxy) leaves the state unknown until a signal says otherwise.
                  if (value && !active) {
                      // Reached only while no signal has set the state, so a late reply cannot
                      // overwrite a newer signal.
                      activeChanged(value->toBool());
                  }
              });
}

void ScreenSaverLock::activeChanged(bool value) {
    if (active != value) {
        active = value;
        Q_EMIT changed();
    }
}
