#pragma once

#include <QDBusConnection>
#include <QVariant>

#include <functional>
#include <optional>

// Whether a bus name has an owner now; an activatable name without one would start a service.
bool busNameHasOwner(const QDBusConnection &bus, const QString &name);

// Calls a method without waiting; the answer's first argument, or nothing on an error, reaches done on the
// main thread while context lives.
void callAsync(const QDBusConnection &bus, const QString &service, const QString &path, const QString &interface,
               const QString &method, const QVariantList &arguments, QObject *context,
               std::function<void(std::optional<QVariant>)> done);

// org.freedesktop.DBus.Properties.Get without waiting.
void readPropertyAsync(const QDBusConnection &bus, const QString &service, const QString &path,
                       const QString &interface, const QString &property, QObject *context,
                       std::function<void(std::optional<QVariant>)> done);
