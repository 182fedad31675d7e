#include "desktop/qt/QSettingsStore.h"
#include "desktop/qt/SystemClock.h"
#include "schedule/ScheduleStorage.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Runs the real program in the current (temporary) HOME.
class RealProgram : public ::testing::Test {
protected:
    TempHome home;

    QSettings stored() { return QSettings(QSettingsStore::standardPath(), QSettings::IniFormat); }

    // Starts restova, waits until it has saved its schedule, checks it keeps running.
    void runUntilSaved(const QStringList &arguments = {}) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.start(builtProgram("restova"), arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && !stored().contains(ScheduleKeys::plans)) {
            QThread::msleep(50);
        }
        EXPECT_FALSE(process.waitForFinished(1500)) << "restova keeps running: " << process.readAllStandardError().constData();
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

TEST_F(RealProgram, FirstStartWritesTheFourKeys) {
    runUntilSaved();
    QSettings settings = stored();
    QStringList keys = settings.allKeys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"migration.com.velmora.restova.v1", "schedule.oneTime.v2", "schedule.paused.v2",
                                 "schedule.plans.v2"}));
    EXPECT_EQ(settings.value(ScheduleKeys::oneTime).toByteArray(), QByteArray("[]"));
    EXPECT_EQ(settings.value(ScheduleKeys::paused).toString(), "false");
    const QJsonArray plans = QJsonDocument::fromJson(settings.value(ScheduleKeys::plans).toByteArray()).array();
    ASSERT_EQ(plans.size(), 4);
    const int intervals[] = {30, 45, 90, 120};
    const char *modes[] = {"water", "eyeMask", "fruit", "stretch"};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject record = plans[i].toObject();
        EXPECT_EQ(record.value("mode").toString(), modes[i]);
        EXPECT_FALSE(record.value("hidden").toBool(true));
        const QJsonObject plan = record.value("plan").toObject();
        EXPECT_FALSE(plan.value("enabled").toBool(true));
        EXPECT_EQ(plan.value("intervalMinutes").toInt(), intervals[i]);
        EXPECT_FALSE(plan.contains("dueAt"));
    }
}

TEST_F(RealProgram, ConvertsTheEarlierEditionsSettings) {
    const Instant due = SystemClock().now() + 3600;
    {
        QSettings earlier(QSettingsStore::domainPath(earlierDomainIdentifier), QSettings::IniFormat);
        earlier.setValue(ScheduleKeys::legacyMode, "stretch");
        earlier.setValue(ScheduleKeys::legacyDueAt, dateTimeFromInstant(due));
        earlier.setValue(ScheduleKeys::legacyRepeatSeconds, 2700);
        earlier.setValue(ScheduleKeys::menuOpenCount, 7);
    }
    runUntilSaved();
    QSettings settings = stored();
    EXPECT_EQ(settings.value(migrationFlagKey()).toString(), "true");
    EXPECT_EQ(settings.value(ScheduleKeys::menuOpenCount).toInt(), 7);
    EXPECT_EQ(settings.value(ScheduleKeys::legacyDueAt).typeId(), QMetaType::QDateTime);
    const auto plans = decodeSavedPlans(settings.value(ScheduleKeys::plans).toByteArray());
    ASSERT_TRUE(plans.has_value());
    ASSERT_EQ(plans->size(), 4);
    EXPECT_EQ((*plans)[3].mode, ActionID::stretch());
    EXPECT_TRUE((*plans)[3].plan.enabled);
    EXPECT_EQ((*plans)[3].plan.intervalMinutes, 45);
    ASSERT_TRUE((*plans)[3].plan.dueAt.has_value());
    EXPECT_NEAR(*(*plans)[3].plan.dueAt, due, 0.01);
}

struct DisplayCase {
    const char *name;
    QStringList unset;
    QList<QPair<QString, QString>> set;
};

class WithoutADisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(WithoutADisplay, SaysSoInOneLineAndExitsWithoutACoreDump) {
    TempHome home;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    environment.insert("LANGUAGE", "en");
    for (const auto &[name, value] : GetParam().set) {
        environment.insert(name, value);
    }
    process.setProcessEnvironment(environment);
    process.start(builtProgram("restova"), {});
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no crash or abort";
    EXPECT_NE(process.exitCode(), 0);
    const QString error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    const QStringList lines = error.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains("cannot connect to a display")) << qPrintable(error);
    EXPECT_FALSE(QSettings(QSettingsStore::standardPath(), QSettings::IniFormat).contains(ScheduleKeys::plans));
}

INSTANTIATE_TEST_SUITE_P(Table, WithoutADisplay,
                         ::testing::Values(DisplayCase{"noneSet", {}, {}},
                                           DisplayCase{"unreachableX11", {}, {{"DISPLAY", ":93"}}},
                                           DisplayCase{"missingWaylandSocket", {}, {{"WAYLAND_DISPLAY", "wayland-93"}}},
                                           DisplayCase{"xcbChosenUnreachable", {},
                                                       {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":93"}}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
