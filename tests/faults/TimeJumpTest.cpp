#include "schedule/ControllerHarness.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QSettings>
#include <QThread>

namespace {

const ActionID water = ActionID::water();
const ActionID eyeMask = ActionID::eyeMask();
const ActionID fruit = ActionID::fruit();
const ActionID stretch = ActionID::stretch();

struct JumpCase {
    const char *name;
    // Seconds the wall clock moves at 09:05 while the program keeps running.
    double jump;
    // Elapsed seconds after the jump before which nothing may be shown.
    double quietFor;
};

class TimeJump : public ::testing::TestWithParam<JumpCase> {};

// Suspend and resume move the wall clock while the one-second ticks go on: the catch-up rules
// decide what is late, and reminders stay ten minutes apart in real time, never in a burst.
TEST_P(TimeJump, followsTheCatchUpRulesWithoutABurst) {
    const JumpCase &c = GetParam();
    ControllerHarness h(at("08:30:00"));
    h.launch();
    ASSERT_TRUE(h.delegate->applyPlanEdit(water, true, 30));
    ASSERT_TRUE(h.delegate->applyPlanEdit(eyeMask, true, 45));
    ASSERT_TRUE(h.delegate->applyPlanEdit(stretch, true, 60));
    h.delegate->scheduleOneTimeReminder(fruit, 5400);
    // The water reminder shows at 09:00 and is dismissed half a minute later.
    h.runUntil(at("09:00:30"));
    ASSERT_EQ(h.shownModes(), QStringList{"water"});
    h.delegate->closeCurrentScene();
    h.runUntil(at("09:05:00"));
    const ScheduleState before = h.schedule();

    // Ticks run on a monotonic timer, so they keep coming once a second whatever the wall clock says.
    QList<double> shownAfter;
    const int shownBefore = h.scenes.opened.size();
    h.clock.advance(c.jump);
    for (int second = 1; second <= 6 * 3600; ++second) {
        h.clock.advance(1);
        h.delegate->tick();
        if (int(h.scenes.opened.size()) > shownBefore + shownAfter.size()) {
            shownAfter << second;
            // Each reminder is dismissed after half a minute.
            h.clock.advance(30);
            second += 30;
            h.delegate->closeCurrentScene();
        }
        if (second == 1) {
            const Instant now = h.clock.now();
            for (const ActionID &mode : {water, eyeMask, stretch}) {
                const Instant was = *before.plans.value(mode).dueAt;
                const Instant due = *h.plan(mode).dueAt;
                if (c.jump > 0) {
                    // Missed by hours: each plan starts a fresh interval from now, the one-time reminder is gone.
                    EXPECT_GE(due, now + h.plan(mode).intervalMinutes * 60) << mode.rawValue().toStdString();
                } else {
                    // Nothing became late: every due time stays where it was.
                    EXPECT_EQ(due, was) << mode.rawValue().toStdString();
                }
            }
            EXPECT_EQ(h.schedule().oneTimeReminders.size(), c.jump > 0 ? 0 : 1);
        }
    }

    ASSERT_FALSE(shownAfter.isEmpty());
    EXPECT_GE(shownAfter.first(), c.quietFor) << "shown too soon after the jump";
    for (qsizetype i = 1; i < shownAfter.size(); ++i) {
        EXPECT_GE(shownAfter[i] - shownAfter[i - 1], 600 + 30) << "reminders " << i - 1 << " and " << i;
    }
    EXPECT_EQ(storedDifference(h.schedule()), QString());
}

INSTANTIATE_TEST_SUITE_P(Clock, TimeJump,
                         ::testing::Values(
                             // 17:05: water, the first plan, comes 30 minutes later.
                             JumpCase{"eightHoursForward", 8 * 3600.0, 30 * 60},
                             // 08:05: the eye mask due at 09:15 waits for the wall clock to come round again.
                             JumpCase{"oneHourBack", -3600.0, 60 * 60}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

const char *const libfaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// The real program under libfaketime: the wall clock jumps while the monotonic timers run on.
TEST(RealProgramTimeJump, eightHoursForwardThenOneBackShowsNothing) {
    if (!QFileInfo::exists(libfaketime)) {
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
    }
    TempHome home;
    const Instant start = instantFromDateTime(QDateTime::currentDateTimeUtc());
    {
        QSettingsStore store(QSettingsStore::standardPath());
        store.setObject(ScheduleKeys::plans,
                        encodeSavedPlans({SavedReminderPlan{water, ReminderPlan{true, 30, start + 20 * 60}, false}}));
        store.setObject(ScheduleKeys::oneTime,
                        encodeOneTimeReminders({OneTimeReminder{QUuid::createUuid(), fruit, start + 25 * 60}}));
        store.sync();
    }
    const QString offsetFile = home.path() + "/faketime";
    auto setOffset = [&](const QByteArray &offset) {
        QFile file(offsetFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(offset + "\n");
    };
    setOffset("+0");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LD_PRELOAD", libfaketime);
    environment.insert("FAKETIME_TIMESTAMP_FILE", offsetFile);
    environment.insert("FAKETIME_NO_CACHE", "1");
    environment.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    process.setProcessEnvironment(environment);
    process.start(builtProgram("restova"), {});
    ASSERT_TRUE(process.waitForStarted(5000));
    auto stored = [] { return readStoredSchedule(); };
    // Start-up rewrites the file in the current form: the migration flag appears.
    ASSERT_TRUE(waitUntil([] {
        return QSettings(QSettingsStore::standardPath(), QSettings::IniFormat).contains(migrationFlagKey());
    }, 20000));
    ASSERT_EQ(stored().oneTime->size(), 1);

    setOffset("+8h");
    // The first tick after the jump restarts the plan from the new now and drops the one-time reminder.
    ASSERT_TRUE(waitUntil([&] { return stored().oneTime && stored().oneTime->isEmpty(); }, 20000))
        << process.readAllStandardError().constData();
    const Instant due = stored().plans->first().plan.dueAt.value_or(0);
    EXPECT_NEAR(due, start + 8 * 3600 + 30 * 60, 60);

    setOffset("+7h");
    // An hour back makes nothing late: the due time stays and nothing is written or shown.
    QThread::msleep(3000);
    EXPECT_EQ(stored().plans->first().plan.dueAt.value_or(0), due);
    process.kill();
    process.waitForFinished(5000);
    const QByteArray log = process.readAllStandardError();
    EXPECT_FALSE(log.contains("Restova showed")) << log.constData();
}

} // namespace
