#include "support/TestEnvironment.h"

#include "desktop/qt/QSettingsStore.h"
#include "schedule/ScheduleStorage.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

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

Instant currentInstant() {
    return instantFromDateTime(QDateTime::currentDateTimeUtc());
}

void storeWaterPlan(Instant dueAt, qint64 intervalMinutes) {
    QSettingsStore store(QSettingsStore::standardPath());
    store.setObject(
        ScheduleKeys::plans,
        encodeSavedPlans({SavedReminderPlan{ActionID::water(), ReminderPlan{true, intervalMinutes, dueAt}, false}}));
    store.sync();
}

void installWaterPackage(const QString &dataHome, const QString &ending, double seconds) {
    const QString package = dataHome + QStringLiteral("/Velmora/Actions/water.buddyaction");
    ASSERT_TRUE(QDir().mkpath(package));
    const QString filter = QStringLiteral("color=c=black@0.0:s=640x360:r=30:d=%1,format=rgba,"
                                          "geq=r='255':g='0':b='0':a='if(lt(hypot(X-320,Y-180),120),255,0)'")
                               .arg(seconds);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), filter,
                                            QStringLiteral("-c:v"), QStringLiteral("qtrle"), QStringLiteral("-pix_fmt"),
                                            QStringLiteral("argb"), package + QStringLiteral("/intro.mov")});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
    QFile manifest(package + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    // Schema 1 has no ending (the character stays); schema 2 names it.
    QByteArray json = R"({"actionID":"water","introFile":"intro.mov","width":640,"height":360)";
    json += ending.isEmpty() ? R"(,"schemaVersion":1)" : R"(,"schemaVersion":2,"ending":")" + ending.toUtf8() + '"';
    manifest.write(json + "}");
}
