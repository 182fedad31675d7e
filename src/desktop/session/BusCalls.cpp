/*
 * Wraps the D-Bus calls that the session code shares. One function asks the bus daemon about a
 * name and waits for the reply; the others send a call and return at once, with the answer
 * arriving later through a callback. Reading a property is an ordinary call to Get, so it shares
 * the same error handling and unwrapping.
 */
#include "desktop/session/BusCalls.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPointer>

bool busNameHasOwner(const QDBusConnection &bus, const QString &name) {
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    // Waits for the daemon's reply. An error reply counts as no owner, just like a missing
    // connection above.
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

void callAsync(const QDBusConnection &bus, const QString &service, const QString &path, const QString &interface,
               const QString &method, const QVariantList &arguments, QObject *context,
               std::function<void(std::optional<QVariant>)> done) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The watcher is a child of context, so destroying context also ends the wait and done is not
    // called afterwards.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done)] {
                         const QDBusMessage reply = watcher->reply();
                         // Deferred because the watcher is still emitting the signal that runs
                         // this lambda.
                         watcher->deleteLater();
                         // A successful reply without arguments also gives nothing, so a caller
                         // cannot tell it from an error.
                         if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                             done(std::nullopt);
                             return;
                         }
                         QVariant value = reply.arguments().first();
                         // Get wraps its result in a D-Bus variant. One layer is removed here, so
                         // a property holding the number 12 reaches done as 12 and not as a
                         // wrapper.
                         if (value.canConvert<QDBusVariant>()) {
                             value = value.value<QDBusVariant>().variant();
                         }
                         done(value);
                     });
}

void readPropertyAsync(const QDBusConnection &bus, const QString &service, const QString &path,
                       const QString &interface, const QString &property, QObject *context,
                       std::function<void(std::optional<QVariant>)> done) {
    callAsync(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
              {interface, property}, context, std::move(done));
}
