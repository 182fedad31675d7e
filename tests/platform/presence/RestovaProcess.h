#pragma once

#include "desktop/qt/QSettingsStore.h"
#include "schedule/ScheduleStorage.h"
#include "support/TestEnvironment.h"

#include <QDateTime>

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

// The program, in English, its log lines collected from standard error.
class Restova {
public:
    Restova() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(environment);
        process.start(builtProgram(QStringLiteral("restova")), {});
        started = process.waitForStarted(5000);
    }
    ~Restova() {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Waits for a log line starting with the text; false when none came in time.
    bool waitForLine(const QString &start, int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            if (hasLine(start)) {
                return true;
            }
            process.waitForReadyRead(100);
            log += QString::fromLocal8Bit(process.readAllStandardError());
        }
        return hasLine(start);
    }
    bool hasLine(const QString &start) const {
        for (const QString &line : log.split(QLatin1Char('\n'))) {
            if (line.startsWith(start)) {
                return true;
            }
        }
        return false;
    }

    bool started = false;
    QString log;

private:
    QProcess process;
};


// A water plan (every 60 minutes) due this many seconds from now, in the settings file; its due instant.
inline Instant storeWaterDueIn(double seconds) {
    const Instant due = instantFromDateTime(QDateTime::currentDateTimeUtc()) + seconds;
    QSettingsStore store(QSettingsStore::standardPath());
    store.setObject(ScheduleKeys::plans,
                    encodeSavedPlans({SavedReminderPlan{ActionID::water(), ReminderPlan{true, 60, due}, false}}));
    store.sync();
    return due;
}

inline Instant currentInstant() { return instantFromDateTime(QDateTime::currentDateTimeUtc()); }
