/*
 * Tracks whether the user is idle by alternating two compositor watches. The idle watch is added
 * once and sets the flag when it fires; setIdle then requests a user-active watch, whose firing
 * clears the flag and is used up. An initial idle time query covers a session that was idle before
 * the watch existed.
 */
#include "desktop/session/MutterIdleMonitor.h"

#include "desktop/session/BusCalls.h"

namespace {
const QString path = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString interface = QStringLiteral("org.gnome.Mutter.IdleMonitor");
} // namespace

MutterIdleMonitor::MutterIdleMonitor(QDBusConnection connection, int milliseconds, QObject *parent)
    : PresenceSource(parent), bus(std::move(connection)), idleMilliseconds(milliseconds) {
    // Connected before the watch is added, so its first firing cannot precede the subscription.
    bus.connect(service, path, interface, QStringLiteral("WatchFired"), this, SLOT(watchFired(uint)));
    callAsync(bus, service, path, interface, QStringLiteral("AddIdleWatch"), {quint64(idleMilliseconds)}, this,
              [this](std::optional<QVariant> id) {
                  if (id) {
                      idleWatch = id->toUInt();
                  }
              });
    // A session that is already idle when we start fires no idle watch until input comes and goes.
    callAsync(bus, service, path, interface, QStringLiteral("GetIdletime"), {}, this,
              [this](std::optional<QVariant> milliseconds) {
                  if (milliseconds && milliseconds->toULongLong() >= quint64(idleMilliseconds)) {
                      setIdle(true);
                  }
              });
}

void MutterIdleMonitor::watchFired(uint id) {
    // Both watches report through the same signal, and only the id tells them apart. An id
    // matching neither is ignored.
    if (idleWatch && id == *idleWatch) {
        setIdle(true);
    } else if (activeWatch && id == *activeWatch) {
        activeWatch.reset(); // user-active watches fire once
        setIdle(false);
    }
}

void MutterIdleMonitor::setIdle(bool value) {
    // The idle time reply and the idle watch can both report idle; this check keeps the second one
    // from adding another user-active watch.
    if (value && !activeWatch) {
        addUserActiveWatch();
    }
    if (idle != value) {
        idle = value;
        Q_EMIT changed();
    }
}

void MutterIdleMonitor::addUserActiveWatch() {
    // Any value marks the request as pending, so setIdle does not send another before the reply.
    activeWatch = 0; // asked for; the id follows
    callAsync(bus, service, path, interface, QStringLiteral("AddUserActiveWatch"), {}, this,
              [this](std::optional<QVariant> id) {
                  if (id) {
                      activeWatch = id->toUInt();
                  } else {
                      activeWatch.reset();
                  }
              });
}
