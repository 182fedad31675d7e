#include "schedule/ControllerHarness.h"

#include <gtest/gtest.h>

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
