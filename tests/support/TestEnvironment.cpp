#include "support/TestEnvironment.h"

#include "platform/SettingsStore.h"
#include "schedule/ScheduleStorage.h"

#include <QDir>
#include <QFile>

TempHome::TempHome() {
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME"}) {
        saved[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    }
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    // A runtime folder of its own, so programs started by parallel tests never meet as one instance.
    QDir().mkpath(runtimeDir());
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtimeDir().toUtf8());
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (dir.path() + QStringLiteral("/.local/state")).toUtf8());
}

TempHome::~TempHome() {
    for (const auto &[name, value] : saved) {
        if (value.first) {
            qputenv(name.constData(), value.second);
        } else {
            qunsetenv(name.constData());
        }
    }
}

ScopedEnv::ScopedEnv(const char *variable, const QByteArray &value)
    : name(variable), had(qEnvironmentVariableIsSet(variable)), old(qgetenv(variable)) {
    qputenv(variable, value);
}

ScopedEnv::~ScopedEnv() {
    if (had) {
        qputenv(name.constData(), old);
    } else {
        qunsetenv(name.constData());
    }
}

void markReturningUser() {
    QSettingsStore store(QSettingsStore::standardPath());
    if (!store.object(ScheduleKeys::plans) && !store.object(ScheduleKeys::paused)) {
        store.setBool(ScheduleKeys::paused, false);
        store.sync();
    }
}

QString builtProgram(const QString &name) {
    return QStringLiteral(RESTOVA_BINARY_DIR "/") + name;
}
