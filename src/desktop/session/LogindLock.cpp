/*
 * Finds the login session of this process through logind and mirrors its LockedHint into a flag.
 * The constructor asks for the session by process id and falls back to XDG_SESSION_ID; either
 * answer leads to follow, which subscribes to property changes and then reads the current value.
 * Signals and read replies end in setLocked, which emits changed only when the flag flips. If
 * neither lookup gives a path, nothing is subscribed and the flag stays false.
 */
#include "desktop/session/LogindLock.h"

#include "desktop/session/BusCalls.h"

#include <QDBusObjectPath>

#include <unistd.h>

namespace {
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
} // namespace

LogindLock::LogindLock(QDBusConnection systemBus, QObject *parent) : PresenceSource(parent), bus(std::move(systemBus)) {
    callAsync(bus, service, managerPath, managerInterface, QStringLiteral("GetSessionByPID"), {quint32(getpid())}, this,
              [this](std::optional<QVariant> path) {
                  if (path) {
                      follow(path->value<QDBusObjectPath>().path());
                      return;
                  }
                  // Started outside the session's processes (a user service): the session it names.
                  const QString id = qEnvironmentVariable("XDG_SESSION_ID");
                  if (id.isEmpty()) {
                      return;
                  }
                  callAsync(bus, service, managerPath, managerInterface, QStringLiteral("GetSession"), {id}, this,
                            [this](std::optional<QVariant> sessionPath) {
                                if (sessionPath) {
                                    follow(sessionPath->value<QDBusObjectPath>().path());
                                }
                            });
              });
}

void LogindLock::follow(const QString &path) {
    if (path.isEmpty()) {
        return;
    }
    // Kept because propertiesChanged needs the path again when it has to re-read the hint.
    sessionPath = path;
    // Subscribed before the read below, so a change made while that reply is on its way still
    // arrives as a signal.
    bus.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    readPropertyAsync(bus, service, path, sessionInterface, QStringLiteral("LockedHint"), this,
                      [this](std::optional<QVariant> value) {
                          if (value) {
                              setLocked(value->toBool());
                          }
                      });
}

void LogindLock::propertiesChanged(const QString &interface, const QVariantMap &changedProperties,
                                   const QStringList &invalidated) {
    // One PropertiesChanged signal serves every interface of the object, so changes of other
    // interfaces arrive here too.
    if (interface != sessionInterface) {
        return;
    }
    if (const auto value = changedProperties.constFind(QStringLiteral("LockedHint")); value != changedProperties.constEnd()) {
        setLocked(value->toBool());
    } else if (invalidated.contains(QStringLiteral("LockedHint"))) {
        // An invalidated property is announced without its new value, so it has to be fetched.
        readPropertyAsync(bus, service, sessionPath, sessionInterface, QStringLiteral("LockedHint"), this,
                          [this](std::optional<QVariant> value) {
                              if (value) {
                                  setLocked(value->toBool());
                              }
                          });
    }
}

void LogindLock::setLocked(bool value) {
    if (locked != value) {
        locked = value;
        Q_EMIT changed();
    }
}
