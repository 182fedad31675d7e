#include "desktop/qt/QSettingsStore.h"
#include "platform/Clock.h"
#include "schedule/ScheduleStorage.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

Instant wallNow() {
    return instantFromDateTime(QDateTime::currentDateTimeUtc());
}

struct ProgramCase {
    const char *name;
    bool storedPaused;
};

class SmokeProgramTest : public ::testing::TestWithParam<ProgramCase> {};

// The built program as a user starts it, in a fresh HOME on the offscreen platform.
TEST_P(SmokeProgramTest, showsWaterAndQuitsAfterFiveSeconds) {
    TempHome home;
    if (GetParam().storedPaused) {
        QSettingsStore store(QSettingsStore::standardPath());
        store.setObject(ScheduleKeys::plans, QByteArray("[]"));
        store.setBool(ScheduleKeys::paused, true);
        store.sync();
    }

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    program.setProcessEnvironment(environment);
    program.setReadChannel(QProcess::StandardError);
    const Instant started = wallNow();
    QElapsedTimer elapsed;
    elapsed.start();
    program.start(builtProgram(QStringLiteral("restova")), {QStringLiteral("--smoke")});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();

    // Each log line with the moment it arrived: the run's own events anchor the timing, so a slow
    // start on a loaded machine does not count against it.
    QList<std::pair<QString, Instant>> lines;
    QByteArray pending;
    auto readLines = [&] {
        pending += program.readAllStandardError();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            lines.append({QString::fromUtf8(pending.left(end)), wallNow()});
            pending.remove(0, end + 1);
        }
    };
    while (program.state() != QProcess::NotRunning && elapsed.elapsed() < 60000) {
        program.waitForReadyRead(10);
        readLines();
    }
    ASSERT_EQ(program.state(), QProcess::NotRunning) << "the smoke run did not end by itself";
    readLines();
    const double seconds = elapsed.elapsed() / 1000.0;
    QStringList texts;
    for (const auto &line : lines) {
        texts << line.first;
    }
    const QString errors = texts.join(QLatin1Char('\n'));
    auto arrivalOf = [&](const QString &text) -> std::optional<Instant> {
        for (const auto &line : lines) {
            if (line.first == text) {
                return line.second;
            }
        }
        return std::nullopt;
    };

    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
    EXPECT_GE(seconds, 4.7);
    const auto shown = arrivalOf(QStringLiteral("Restova showed Bring water on 1 display(s)"));
    ASSERT_TRUE(shown.has_value()) << errors.toStdString();
    const auto quitting = arrivalOf(QStringLiteral("Restova smoke run done; quitting"));
    ASSERT_TRUE(quitting.has_value()) << errors.toStdString();
    const Instant ended = *quitting;

    QSettingsStore store(QSettingsStore::standardPath());
    const auto reminders = decodeOneTimeReminders(store.dataForKey(ScheduleKeys::oneTime).value_or(QByteArray()));
    ASSERT_TRUE(reminders.has_value());
    EXPECT_TRUE(reminders->isEmpty());
    const auto last = store.object(ScheduleKeys::lastShownAt);
    ASSERT_TRUE(last && last->typeId() == QMetaType::QDateTime);
    const Instant closed = instantFromDateTime(last->toDateTime());
    EXPECT_GE(closed - started, 3.9);
    // Water is due two seconds after start and shown on the next tick; the close comes at four.
    EXPECT_GE(closed - *shown, 0.5);
    EXPECT_LE(closed - *shown, 2.5);
    EXPECT_GE(ended - closed, 0.9) << "quit should come one second after the close";
    EXPECT_LE(ended - closed, 2.0);
    EXPECT_TRUE(store.object(ScheduleKeys::paused).has_value());
    EXPECT_FALSE(store.boolForKey(ScheduleKeys::paused));
}

INSTANTIATE_TEST_SUITE_P(Cases, SmokeProgramTest,
                         ::testing::Values(ProgramCase{"freshHome", false}, ProgramCase{"storedPaused", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
