#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>

// A fresh HOME with its own XDG config, data and runtime folders for one test.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return dir.path(); }
    QString configHome() const { return dir.path() + QStringLiteral("/.config"); }
    QString dataHome() const { return dir.path() + QStringLiteral("/.local/share"); }
    QString runtimeDir() const { return dir.path() + QStringLiteral("/runtime"); }

private:
    QTemporaryDir dir;
    std::map<QByteArray, std::pair<bool, QByteArray>> saved;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value);
    ~ScopedEnv();

private:
    QByteArray name;
    bool had;
    QByteArray old;
};

// Leaves in the current HOME what an earlier start would have stored, unless something is stored
// already: the program then starts as for a returning user, without greeting a new one.
void markReturningUser();

// The built programs, for tests that run them as a user would.
QString builtProgram(const QString &name);

// Now, as the schedule counts it.
Instant currentInstant();

// A water plan (enabled, every intervalMinutes) due at the given instant, in the current HOME's settings file.
void storeWaterPlan(Instant dueAt, qint64 intervalMinutes = 60);

// An installed water package in dataHome whose intro is a red disc on a transparent background; an empty
// ending leaves it out of the manifest (the character stays).
void installWaterPackage(const QString &dataHome, const QString &ending, double seconds = 1.5);
