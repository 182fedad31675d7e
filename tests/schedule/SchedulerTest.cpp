/*
 * Checks the scheduler through tables of clock times. The first suite calls the ordering and
 * spacing functions directly on a ScheduleState; the later ones drive an application delegate
 * through a ControllerHarness whose clock the test moves. Such a test fixes the start time, puts
 * values in storage where it needs them, launches, issues commands and advances the clock, then
 * compares opened panels, due times and save counters. Stored values must be written before
 * launch, and counters are sampled just before the step they measure. An empty storedDifference
 * means that memory and storage agree.
 */
#include "schedule/ControllerHarness.h"

#include "catalogue/Localization.h"
#include "schedule/OneTimeReminders.h"
#include "schedule/Scheduler.h"
#include "schedule/SchedulerActions.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Order and spacing of the upcoming entries.

struct Input {
    // True adds a one-time reminder with its own id. False adds an enabled 30-minute plan keyed by
    // mode, so a case can hold only one plan input for a given mode.
    bool oneTime = false;
    ActionID mode = ActionID::water();
    const char *due;
};

struct OrderCase {
    const char *name;
    QList<Input> inputs;
    const char *now;
    // With nullopt, lastShownAt stays unset and spacing has no earlier reminder to keep away from.
    std::optional<const char *> lastShown;
    // Indices into inputs, first entry first, and their due times after spacing.
    QList<int> order;
    // Follows the sorted order, not the order of inputs: with order {1, 0}, the first time here
    // belongs to input 1.
    QList<const char *> spaced;
};

class EntryOrderTest : public ::testing::TestWithParam<OrderCase> {};

// The order is checked before spacing and again after it, because spacing rewrites the due times
// that the order depends on. In everyRankInOneMinute, eyeMask keeps 09:30:59 and each later entry
// lands ten minutes after the one before it, up to 10:10:59 for customA, although customA had the
// earliest due time.
TEST_P(EntryOrderTest, ordersByMinuteThenRankAndSpacesTenMinutesApart) {
    const OrderCase &c = GetParam();
    ScheduleState state;
    state.modes << customA << customB;
    QList<QUuid> ids;
    for (const Input &input : c.inputs) {
        if (input.oneTime) {
            ids << QUuid::createUuid();
            state.oneTimeReminders << OneTimeReminder{ids.last(), input.mode, at(input.due)};
        } else {
            // The null id is a placeholder that keeps ids parallel to inputs, so ids[i] belongs to
            // inputs[i] when indexOf looks entries up.
            ids << QUuid();
            state.plans[input.mode] = ReminderPlan{true, 30, at(input.due)};
        }
    }
    if (c.lastShown) {
        state.lastShownAt = at(*c.lastShown);
    }
    // Maps an entry back to its input. One-time entries are matched by id, since two of them may
    // share both action and due time; plan entries are matched by mode, skipping one-time inputs
    // of the same action. An entry without a match gives -1, which no expected order contains.
    auto indexOf = [&](const ScheduledEntry &entry) {
        for (int i = 0; i < c.inputs.size(); ++i) {
            if (entry.oneTimeID ? ids[i] == *entry.oneTimeID
                                : (!c.inputs[i].oneTime && c.inputs[i].mode == entry.mode)) {
                return i;
            }
        }
        return -1;
    };

    QList<int> order;
    for (const ScheduledEntry &entry : upcomingEntries(state)) {
        order << indexOf(entry);
    }
    EXPECT_EQ(order, c.order);

    // This changes the due times inside state, so the entries have to be fetched again afterwards.
    spaceReminders(state, at(c.now));
    QStringList spaced;
    QStringList expected;
    const QList<ScheduledEntry> after = upcomingEntries(state);
    for (int i = 0; i < after.size(); ++i) {
        EXPECT_EQ(indexOf(after[i]), c.order[i]) << "spacing changed the order";
        spaced << clockText(after[i].dueAt);
    }
    for (const char *time : c.spaced) {
        expected << clockText(at(time));
    }
    EXPECT_EQ(spaced, expected);
}

// Within one minute rank decides and seconds do not: eyeMask at 09:30:50 goes before water at
// 09:30:10, and water then moves to 09:40:50. Across a minute boundary time decides, so water at
// 09:29:59 stays ahead of eyeMask at 09:30:00. Custom actions share a rank and fall back to the
// exact due time. A reminder shown at 09:18:00 pushes 09:25:00 to 09:28:00, while one shown at
// 09:00:00 has no effect on 09:21:00. An overdue entry moves up to now, and 09:45:00 is already
// far enough away to stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryOrderTest,
    ::testing::Values(
        OrderCase{"sameMinuteRankBeatsEarlierDue",
                  {{false, water, "09:30:10"}, {false, eyeMask, "09:30:50"}},
                  "09:20:00",
                  std::nullopt,
                  {1, 0},
                  {"09:30:50", "09:40:50"}},
        OrderCase{"earlierMinuteBeatsRank",
                  {{false, water, "09:29:59"}, {false, eyeMask, "09:30:00"}},
                  "09:20:00",
                  std::nullopt,
                  {0, 1},
                  {"09:29:59", "09:39:59"}},
        OrderCase{"everyRankInOneMinute",
                  {{false, fruit, "09:30:01"},
                   {false, water, "09:30:02"},
                   {true, customA, "09:30:00"},
                   {false, stretch, "09:30:03"},
                   {false, eyeMask, "09:30:59"}},
                  "09:20:00",
                  std::nullopt,
                  {4, 3, 1, 0, 2},
                  {"09:30:59", "09:40:59", "09:50:59", "10:00:59", "10:10:59"}},
        OrderCase{"customActionsShareOneRank",
                  {{true, customB, "09:30:05"}, {true, customA, "09:30:05"}, {true, customB, "09:30:01"}},
                  "09:20:00",
                  std::nullopt,
                  {2, 1, 0},
                  {"09:30:01", "09:40:01", "09:50:01"}},
        OrderCase{"sameCustomSameInstantKeepsAddedOrder",
                  {{true, customA, "09:30:00"}, {true, customA, "09:30:00"}},
                  "09:20:00",
                  std::nullopt,
                  {0, 1},
                  {"09:30:00", "09:40:00"}},
        OrderCase{"oneTimeAndPlanInOneMinute",
                  {{false, water, "09:30:00"}, {true, stretch, "09:30:30"}},
                  "09:20:00",
                  std::nullopt,
                  {1, 0},
                  {"09:30:30", "09:40:30"}},
        OrderCase{
            "recentReminderPushesTheFirst", {{false, water, "09:25:00"}}, "09:20:00", "09:18:00", {0}, {"09:28:00"}},
        OrderCase{"reminderLongAgoIsIgnored", {{false, water, "09:21:00"}}, "09:20:00", "09:00:00", {0}, {"09:21:00"}},
        OrderCase{"pastDueMovesToNowNeverEarlier",
                  {{false, water, "09:19:00"}, {true, fruit, "09:45:00"}},
                  "09:20:00",
                  std::nullopt,
                  {0, 1},
                  {"09:20:00", "09:45:00"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Catch-up: the 120 s tolerance on both sides, for plans and one-time reminders.

struct CatchUpCase {
    const char *name;
    // Both kinds are set up at 09:00:00 to fall due at 09:30:00, as a 1800-second reminder or a
    // 30-minute plan, so lateness is wake minus 09:30:00.
    bool oneTime;
    const char *wake;
    bool shown;
    // The plan's next due time afterwards.
    const char *nextDue;
};

class CatchUpTest : public ::testing::TestWithParam<CatchUpCase> {};

// Runs normally to one second before the due time and then jumps to wake, so the scheduler first
// notices the due entry at wake. Running tick by tick instead would show it on time and never
// exercise the tolerance.
TEST_P(CatchUpTest, showsOnlyWhatIsAtMostTwoMinutesLate) {
    const CatchUpCase &c = GetParam();
    ControllerHarness h(at("09:00:00"));
    h.launch();
    if (c.oneTime) {
        h.delegate->scheduleOneTimeReminder(water, 1800);
        ASSERT_EQ(h.schedule().oneTimeReminders.size(), 1);
    } else {
        ASSERT_TRUE(h.delegate->applyPlanEdit(water, true, 30));
        ASSERT_EQ(h.plan(water).dueAt, at("09:30:00"));
    }

    h.runUntil(at("09:29:59"));
    EXPECT_TRUE(h.scenes.opened.empty()) << "shown early";
    h.sleepUntil(at(c.wake));

    EXPECT_EQ(h.shownModes(), c.shown ? QStringList{QStringLiteral("water")} : QStringList{});
    // Holds for both outcomes: a one-time reminder is used up whether it was shown or came too
    // late. In the plan cases the list was empty from the start.
    EXPECT_TRUE(h.schedule().oneTimeReminders.isEmpty());
    if (c.shown) {
        EXPECT_EQ(h.schedule().lastShownAt, at(c.wake));
        EXPECT_TRUE(h.schedule().displayingScheduledReminder);
    } else {
        // A skipped reminder must not count as shown, or it would push later entries back by the
        // ten-minute spacing.
        EXPECT_FALSE(h.schedule().lastShownAt);
    }
    if (!c.oneTime) {
        // value_or(0) turns a missing due time into a failed comparison instead of a dereference
        // of an empty optional.
        EXPECT_EQ(clockText(h.plan(water).dueAt.value_or(0)), clockText(at(c.nextDue)));
    }
    EXPECT_EQ(storedDifference(h.schedule()), QString());
}

// The limit is inclusive: at 09:32:00 the entry is 120 seconds late and still shown, at 09:32:01
// it is 121 seconds late and dropped. Either way a plan restarts from the wake time and not from
// the missed due time, so 09:31:30 leads to 10:01:30 and 12:00:00 to 12:30:00. One-time cases
// leave nextDue empty because only the plan branch reads it.
INSTANTIATE_TEST_SUITE_P(Cases, CatchUpTest,
                         ::testing::Values(CatchUpCase{"planOnTime", false, "09:30:00", true, "10:00:00"},
                                           CatchUpCase{"planNinetySecondsLate", false, "09:31:30", true, "10:01:30"},
                                           CatchUpCase{"planExactlyTwoMinutesLate", false, "09:32:00", true,
                                                       "10:02:00"},
                                           CatchUpCase{"planOneSecondTooLate", false, "09:32:01", false, "10:02:01"},
                                           CatchUpCase{"planAfterLongSleep", false, "12:00:00", false, "12:30:00"},
                                           CatchUpCase{"oneTimeExactlyTwoMinutesLate", true, "09:32:00", true, ""},
                                           CatchUpCase{"oneTimeOneSecondTooLate", true, "09:32:01", false, ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Spacing after a reminder was shown, closed, or left on screen.

struct CloseCase {
    const char *name;
    // With nullopt the first panel is left open, and the second reminder has to replace it.
    std::optional<const char *> closeAt;
    // Chooses between the dismiss callback held by the panel's content and the delegate's close
    // command. It has no effect when closeAt is unset.
    bool byDismissClosure;
    const char *secondShownAt;
};

class SpacingAfterShowTest : public ::testing::TestWithParam<CloseCase> {};

// The ten minutes count from the latest show or close. Water appears at 09:30; left open, it lets
// eyeMask come at its planned 09:40, but closing it at 09:37 moves eyeMask to 09:47.
TEST_P(SpacingAfterShowTest, nextReminderComesTenMinutesAfterShowOrClose) {
    const CloseCase &c = GetParam();
    ControllerHarness h(at("08:53:00"));
    h.launch();
    ASSERT_TRUE(h.delegate->applyPlanEdit(eyeMask, true, 45)); // 09:38
    h.runUntil(at("09:00:00"));
    ASSERT_TRUE(h.delegate->applyPlanEdit(water, true, 30)); // 09:30, pushing eyeMask to 09:40
    EXPECT_EQ(h.plan(eyeMask).dueAt, at("09:40:00"));

    h.runUntil(at("09:30:00"));
    ASSERT_EQ(h.shownModes(), QStringList{QStringLiteral("water")});
    EXPECT_EQ(h.schedule().lastShownAt, at("09:30:00"));
    // Kept as a reference because closeCalls is read again after the close and after a second
    // panel has opened, so the record must stay at the same address while more panels are added.
    const FakeSceneHost::PanelRecord &waterPanel = h.scenes.last();

    if (c.closeAt) {
        h.runUntil(at(*c.closeAt));
        // Sampled after the clock has moved, so that only the save made by the close itself is
        // counted.
        const int saves = h.store->syncs;
        if (c.byDismissClosure) {
            waterPanel.content.dismiss();
        } else {
            h.delegate->closeCurrentScene();
        }
        EXPECT_EQ(waterPanel.closeCalls, 1);
        // Closing overwrites the show time with the close time, which is what makes the next
        // reminder wait longer.
        EXPECT_EQ(h.schedule().lastShownAt, at(*c.closeAt));
        EXPECT_EQ(h.store->syncs, saves + 1);
        EXPECT_EQ(storedDifference(h.schedule()), QString());
    }

    // Stops one second short to prove that nothing appears early; the single second run afterwards
    // must then bring up eyeMask.
    h.runUntil(at(c.secondShownAt) - 1);
    EXPECT_EQ(h.shownModes().size(), 1) << "second reminder came too early";
    h.run(1);
    EXPECT_EQ(h.shownModes(), (QStringList{QStringLiteral("water"), QStringLiteral("eyeMask")}));
    // Still one in every case: a panel that was already closed is not closed again when eyeMask
    // opens, and one left on screen gets its first close now.
    EXPECT_EQ(waterPanel.closeCalls, 1);
    EXPECT_EQ(h.schedule().lastShownAt, at(c.secondShownAt));
    EXPECT_TRUE(h.schedule().displayingScheduledReminder);
    // Water's plan restarted when it was shown at 09:30, giving 10:00, which has to stay clear of
    // eyeMask even when that slipped to 09:47.
    EXPECT_GE(*h.plan(water).dueAt, at(c.secondShownAt) + minimumSpacing);
    EXPECT_EQ(storedDifference(h.schedule()), QString());
}

// Even an early close can delay the next entry: dismissing at 09:31 asks for 09:41, one minute
// past the 09:40 that eyeMask already had.
INSTANTIATE_TEST_SUITE_P(Cases, SpacingAfterShowTest,
                         ::testing::Values(CloseCase{"leftOnScreenIsReplaced", std::nullopt, false, "09:40:00"},
                                           CloseCase{"closedFromMenuAt0937", "09:37:00", false, "09:47:00"},
                                           CloseCase{"dismissedAt0937", "09:37:00", true, "09:47:00"},
                                           CloseCase{"dismissedAt0931", "09:31:00", true, "09:41:00"}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A preview holds the schedule until it closes.

struct PreviewCase {
    const char *name;
    const char *closeAt;
    // With nullopt, water was too late by the time the preview closed and is never shown.
    std::optional<const char *> shownAt;
    const char *waterDue;
};

class PreviewHoldTest : public ::testing::TestWithParam<PreviewCase> {};

// Water is due at 09:30:00 while a preview opened at 09:29:00 is on screen. Due entries are
// neither shown nor dropped during the preview; the first tick after the close judges them by the
// usual 120-second tolerance.
TEST_P(PreviewHoldTest, dueEntriesWaitForThePreviewAndCatchUpAfterIt) {
    const PreviewCase &c = GetParam();
    ControllerHarness h(at("09:00:00"));
    h.launch();
    ASSERT_TRUE(h.delegate->applyPlanEdit(water, true, 30));
    h.runUntil(at("09:29:00"));
    h.delegate->showScene(eyeMask);
    ASSERT_EQ(h.shownModes(), QStringList{QStringLiteral("eyeMask")});
    // A preview leaves this flag false, unlike a panel opened by the schedule, and the close below
    // accordingly records no time and saves nothing.
    EXPECT_FALSE(h.schedule().displayingScheduledReminder);

    // Covers the ticks up to closeAt, including those after 09:30:00 in the later cases, and then
    // the close as well.
    const int saves = h.store->syncs;
    h.runUntil(at(c.closeAt));
    EXPECT_EQ(h.store->syncs, saves) << "ticks under a preview wrote the store";
    EXPECT_EQ(h.shownModes().size(), 1);
    h.delegate->closeCurrentScene();
    EXPECT_EQ(h.store->syncs, saves) << "closing a preview saved";
    // If closing a preview set this, water would have to wait ten more minutes instead of
    // following at once.
    EXPECT_FALSE(h.schedule().lastShownAt);

    // 09:45:00 lies after every possible show time and before water's next due time, the earliest
    // being 10:00:00, so water can appear at most once.
    h.runUntil(at("09:45:00"));
    if (c.shownAt) {
        EXPECT_EQ(h.shownModes(), (QStringList{QStringLiteral("eyeMask"), QStringLiteral("water")}));
        EXPECT_EQ(h.schedule().lastShownAt, at(*c.shownAt));
    } else {
        EXPECT_EQ(h.shownModes(), QStringList{QStringLiteral("eyeMask")});
        EXPECT_FALSE(h.schedule().lastShownAt);
    }
    EXPECT_EQ(clockText(*h.plan(water).dueAt), clockText(at(c.waterDue)));
}

// Closed at 09:31:30, the preview lets water through on the next tick at 09:31:31, 91 seconds
// late, and its plan restarts from there to 10:01:31. Closed at 09:33:00, the next tick finds
// water 181 seconds late, so it is dropped and the plan restarts from 09:33:01.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewHoldTest,
    ::testing::Values(PreviewCase{"closedBeforeDue", "09:29:30", "09:30:00", "10:00:00"},
                      PreviewCase{"closedNinetySecondsAfterDue", "09:31:30", "09:31:31", "10:01:31"},
                      PreviewCase{"closedThreeMinutesAfterDue", "09:33:00", std::nullopt, "10:03:01"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Pause and resume.

struct PauseCase {
    const char *name;
    bool withOneTime;
    // Restarts at 09:05:00, between pausing and resuming, so the paused state has to come back
    // from storage.
    bool restartWhilePaused;
    const char *resumeAt;
    QStringList shown;
    // With nullopt the show time is not checked; those cases expect no panel, as shown is empty.
    std::optional<const char *> shownAt;
    const char *waterDue;
};

class PauseTest : public ::testing::TestWithParam<PauseCase> {};

// Water is planned for 09:20 and the optional stretch reminder for 09:30, then everything is
// paused at 09:00. Plans start a fresh interval at the moment of resuming, whereas a one-time
// reminder keeps its original due time and may therefore be too late.
TEST_P(PauseTest, pauseHoldsEverythingAndResumeRestartsThePlans) {
    const PauseCase &c = GetParam();
    ControllerHarness h(at("08:50:00"));
    h.launch();
    ASSERT_TRUE(h.delegate->applyPlanEdit(water, true, 30)); // 09:20
    if (c.withOneTime) {
        h.delegate->scheduleOneTimeReminder(stretch, 2400); // 09:30
        ASSERT_EQ(h.schedule().oneTimeReminders.first().dueAt, at("09:30:00"));
    }
    h.runUntil(at("09:00:00"));
    h.delegate->togglePause();
    EXPECT_TRUE(h.schedule().isPaused);
    // Read back from storage, because pausing must be saved at once and not with some later
    // change.
    EXPECT_TRUE(readStoredSchedule().paused);

    if (c.restartWhilePaused) {
        h.runUntil(at("09:05:00"));
        h.restart();
        EXPECT_TRUE(h.schedule().isPaused);
    }
    // Both counters are taken after the pause and the optional restart, whose own writes must not
    // be counted.
    const int saves = h.store->syncs;
    const int writes = h.store->writes;
    // This has to be a copy: a reference would follow the live state and the comparisons below
    // could not fail.
    const ScheduleState before = h.schedule();
    h.runUntil(at(c.resumeAt));
    EXPECT_EQ(h.store->syncs, saves) << "a paused tick saved";
    EXPECT_EQ(h.store->writes, writes);
    EXPECT_EQ(h.schedule().plans, before.plans) << "a paused tick moved a plan";
    EXPECT_EQ(h.schedule().oneTimeReminders, before.oneTimeReminders);
    EXPECT_TRUE(h.scenes.opened.empty());

    h.delegate->togglePause();
    EXPECT_FALSE(h.schedule().isPaused);
    // Resuming only changes state. An overdue one-time reminder has to wait for the next tick,
    // which is why the clock runs on before shown is compared.
    EXPECT_TRUE(h.scenes.opened.empty()) << "resuming showed a reminder";
    EXPECT_EQ(storedDifference(h.schedule()), QString());

    // Five seconds give an overdue one-time reminder time to appear, yet end long before any
    // restarted plan is due.
    h.run(5);
    EXPECT_EQ(h.shownModes(), c.shown);
    if (c.shownAt) {
        EXPECT_EQ(h.schedule().lastShownAt, at(*c.shownAt));
    }
    EXPECT_TRUE(h.schedule().oneTimeReminders.isEmpty());
    EXPECT_EQ(clockText(*h.plan(water).dueAt), clockText(at(c.waterDue)));
}

// Resuming at 09:31:00 shows stretch one tick later at 09:31:01, 61 seconds late, while water
// counts from the resume itself and gets 10:01:00. Resuming at 09:33:00 leaves stretch 180 seconds
// late, so it disappears unseen. Resuming at 09:10:00, before water's old 09:20, still restarts it
// to 09:40:00.
INSTANTIATE_TEST_SUITE_P(
    Cases, PauseTest,
    ::testing::Values(PauseCase{"resumeAfterTwoHours", false, false, "11:00:00", {}, std::nullopt, "11:30:00"},
                      PauseCase{"resumeBeforeDue", false, false, "09:10:00", {}, std::nullopt, "09:40:00"},
                      PauseCase{"pauseSurvivesRestart", false, true, "11:00:00", {}, std::nullopt, "11:30:00"},
                      PauseCase{"oneTimeDueDuringPauseStillOnTime",
                                true,
                                false,
                                "09:31:00",
                                {QStringLiteral("stretch")},
                                "09:31:01",
                                "10:01:00"},
                      PauseCase{"oneTimeDueDuringPauseTooLate", true, false, "09:33:00", {}, std::nullopt, "10:03:00"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Plan edits from the editor.

struct EditCase {
    const char *name;
    ActionID mode;
    bool enabled;
    qint64 interval;
    bool accepted;
    // For accepted edits, nullopt means that the plan must have no due time. Refused edits never
    // read it, as the test returns before that check.
    std::optional<const char *> dueAfter;
};

class PlanEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(PlanEditTest, appliesValidEditsAndRefusalsWriteNothing) {
    const EditCase &c = GetParam();
    ControllerHarness h(at("09:00:00"));
    // The last value marks fruit as hidden, which the assertion after launch confirms. Eyemask and
    // stretch are not stored, so edits to them start from what launch supplies.
    h.storePlans({{water, true, 30, at("09:30:00")}, {fruit, false, 90, std::nullopt, true}});
    h.launch();
    ASSERT_EQ(h.schedule().hiddenModes, QSet<ActionID>{fruit});
    // Moving off the launch time separates a kept due time from a restarted one: the same 30
    // minutes restarted at 09:10:00 would give 09:40:00, not 09:30:00.
    h.runUntil(at("09:10:00"));

    const ScheduleState before = h.schedule();
    // A refused edit must leave both counters and the file's bytes alone, so even rewriting
    // identical values would be noticed.
    const int saves = h.store->syncs;
    const int writes = h.store->writes;
    QFile file(QSettingsStore::standardPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytesBefore = file.readAll();
    file.close();

    EXPECT_EQ(h.delegate->applyPlanEdit(c.mode, c.enabled, c.interval), c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(h.schedule().plans, before.plans);
        EXPECT_EQ(h.store->syncs, saves);
        EXPECT_EQ(h.store->writes, writes);
        // Opening the file again starts at its beginning, so the whole content is compared.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytesBefore);
        return;
    }
    EXPECT_EQ(h.store->syncs, saves + 1);
    const ReminderPlan &plan = h.plan(c.mode);
    EXPECT_EQ(plan.enabled, c.enabled);
    EXPECT_EQ(plan.intervalMinutes, c.interval);
    EXPECT_EQ(plan.dueAt.has_value(), c.dueAfter.has_value());
    if (c.dueAfter) {
        EXPECT_EQ(clockText(*plan.dueAt), clockText(at(*c.dueAfter)));
    }
    EXPECT_EQ(storedDifference(h.schedule()), QString());
}

// Intervals from 5 to 240 minutes are accepted, both ends included; 4 and 241 are refused. The
// range applies even when the edit disables a plan, so water with interval 0 is refused and stays
// enabled. Repeating the current state keeps 09:30:00, while a new interval of 45 counts from the
// edit at 09:10:00 and gives 09:55:00.
INSTANTIATE_TEST_SUITE_P(Cases, PlanEditTest,
                         ::testing::Values(EditCase{"sameStateKeepsDueTime", water, true, 30, true, "09:30:00"},
                                           EditCase{"newIntervalRestarts", water, true, 45, true, "09:55:00"},
                                           EditCase{"disablingRemovesDueTime", water, false, 30, true, std::nullopt},
                                           EditCase{"disabledKeepsNoDueTime", eyeMask, false, 60, true, std::nullopt},
                                           EditCase{"shortestInterval", stretch, true, 5, true, "09:15:00"},
                                           EditCase{"longestInterval", stretch, true, 240, true, "13:10:00"},
                                           EditCase{"intervalTooShort", stretch, true, 4, false, std::nullopt},
                                           EditCase{"intervalTooLong", water, true, 241, false, std::nullopt},
                                           EditCase{"disableWithBadInterval", water, false, 0, false, std::nullopt},
                                           EditCase{"hiddenAction", fruit, true, 30, false, std::nullopt},
                                           EditCase{"unknownAction", customA, true, 30, false, std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

// The pushed time replaces the original one: after water is disabled, stretch does not return to
// 09:35.
TEST(PlanEdit, enablingNextToAnotherPlanKeepsTenMinutes) {
    ControllerHarness h(at("09:00:00"));
    h.launch();
    ASSERT_TRUE(h.delegate->applyPlanEdit(water, true, 30));   // 09:30
    ASSERT_TRUE(h.delegate->applyPlanEdit(stretch, true, 35)); // 09:35, pushed after water
    EXPECT_EQ(h.plan(stretch).dueAt, at("09:40:00"));
    ASSERT_TRUE(h.delegate->applyPlanEdit(water, false, 30));
    EXPECT_EQ(h.plan(stretch).dueAt, at("09:40:00")) << "spacing never moves an entry earlier";
}

// ---------------------------------------------------------------------------------------------
// One-time reminders.

struct OneTimeCase {
    const char *name;
    QList<StoredPlan> stored;
    std::optional<const char *> lastShown;
    bool storedPaused;
    // Runs once after launch, with the clock at 10:00:00. It may issue several commands, and saves
    // then holds their total.
    std::function<void(AppDelegate &)> command;
    QList<std::pair<ActionID, const char *>> reminders;
    bool pausedAfter;
    int saves;
    // With nullopt, water's plan is not checked.
    std::optional<const char *> waterDue;
};

class OneTimeReminderTest : public ::testing::TestWithParam<OneTimeCase> {};

// Expected reminders are compared in list order as pairs of action and clock text, since the ids
// are generated and can only be checked for being distinct.
TEST_P(OneTimeReminderTest, schedulesCountsAndClears) {
    const OneTimeCase &c = GetParam();
    ControllerHarness h(at("10:00:00"));
    h.storePlans(c.stored);
    if (c.lastShown) {
        // Storage holds this value as a date and time, not as the instant used in memory, hence
        // the conversion.
        h.storeValue(ScheduleKeys::lastShownAt, dateTimeFromInstant(at(*c.lastShown)));
    }
    h.storeValue(ScheduleKeys::paused, c.storedPaused);
    h.launch();
    ASSERT_EQ(h.schedule().isPaused, c.storedPaused);
    // Taken after launch, so anything saved while starting up is left out of the count.
    const int saves = h.store->syncs;

    c.command(*h.delegate);

    QList<std::pair<QString, QString>> reminders;
    QSet<QUuid> ids;
    for (const OneTimeReminder &reminder : h.schedule().oneTimeReminders) {
        reminders << std::pair{reminder.mode.rawValue(), clockText(reminder.dueAt)};
        ids << reminder.id;
    }
    QList<std::pair<QString, QString>> expected;
    for (const auto &[mode, due] : c.reminders) {
        expected << std::pair{mode.rawValue(), clockText(at(due))};
    }
    EXPECT_EQ(reminders, expected);
    // The set collapses equal ids, so a repeated one makes it smaller than the list.
    EXPECT_EQ(ids.size(), reminders.size()) << "reminder ids must be distinct";
    EXPECT_EQ(h.schedule().isPaused, c.pausedAfter);
    EXPECT_EQ(h.store->syncs - saves, c.saves);
    if (c.waterDue) {
        EXPECT_EQ(clockText(*h.plan(water).dueAt), clockText(at(*c.waterDue)));
    }
    EXPECT_EQ(storedDifference(h.schedule()), QString());
}

// Both calls ask for 10:25; the second reminder is spaced to 10:35. Each call saves, which makes
// two.
void scheduleTwice(AppDelegate &d) {
    d.scheduleAction(QStringLiteral("fruit"));
    d.scheduleAction(QStringLiteral("fruit"));
}

// A scheduled action is due 25 minutes ahead unless spacing moves it. Water in one minute would be
// 10:01, but the reminder shown at 09:55 pushes it to 10:05. EyeMask at 10:25 yields to the plan
// at 10:20 and moves to 10:30. Scheduling while paused also resumes: water restarts to 10:30, then
// moves to 10:35 behind stretch at 10:25. For a hidden action the request is ignored entirely,
// leaving the pause in place and saving nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneTimeReminderTest,
    ::testing::Values(OneTimeCase{"actionInTwentyFiveMinutes",
                                  {},
                                  std::nullopt,
                                  false,
                                  [](AppDelegate &d) { d.scheduleAction(QStringLiteral("stretch")); },
                                  {{stretch, "10:25:00"}},
                                  false,
                                  1,
                                  std::nullopt},
                      OneTimeCase{"waterOneMinuteAfterRecentReminder",
                                  {},
                                  "09:55:00",
                                  false,
                                  [](AppDelegate &d) { d.scheduleWaterOneMinute(); },
                                  {{water, "10:05:00"}},
                                  false,
                                  1,
                                  std::nullopt},
                      OneTimeCase{"planMinuteComesFirst",
                                  {{water, true, 30, at("10:20:00")}},
                                  std::nullopt,
                                  false,
                                  [](AppDelegate &d) { d.scheduleAction(QStringLiteral("eyeMask")); },
                                  {{eyeMask, "10:30:00"}},
                                  false,
                                  1,
                                  "10:20:00"},
                      OneTimeCase{"sameActionTwiceTenMinutesApart",
                                  {},
                                  std::nullopt,
                                  false,
                                  scheduleTwice,
                                  {{fruit, "10:25:00"}, {fruit, "10:35:00"}},
                                  false,
                                  2,
                                  std::nullopt},
                      OneTimeCase{"schedulingResumesAndRestartsPlans",
                                  {{water, true, 30, at("10:10:00")}},
                                  std::nullopt,
                                  true,
                                  [](AppDelegate &d) { d.scheduleAction(QStringLiteral("stretch")); },
                                  {{stretch, "10:25:00"}},
                                  false,
                                  1,
                                  "10:35:00"},
                      OneTimeCase{"hiddenActionWhilePausedDoesNothing",
                                  {{fruit, false, 90, std::nullopt, true}},
                                  std::nullopt,
                                  true,
                                  [](AppDelegate &d) { d.scheduleOneTimeReminder(fruit, oneTimeDelaySeconds); },
                                  {},
                                  true,
                                  0,
                                  std::nullopt},
                      OneTimeCase{"unusableMenuItemsDoNothing",
                                  {},
                                  std::nullopt,
                                  false,
                                  [](AppDelegate &d) {
                                      // None of these may schedule or save: a number, an empty
                                      // variant, a name that is no action, a known name in the
                                      // wrong letter case, and a custom action that the schedule
                                      // does not hold.
                                      d.scheduleAction(QVariant(42));
                                      d.scheduleAction(QVariant());
                                      d.scheduleAction(QStringLiteral("mask"));
                                      d.scheduleAction(QStringLiteral("Water"));
                                      d.scheduleAction(customA.rawValue());
                                  },
                                  {},
                                  false,
                                  0,
                                  std::nullopt},
                      OneTimeCase{"clearingAnEmptyListStillSaves",
                                  {},
                                  std::nullopt,
                                  false,
                                  [](AppDelegate &d) { d.clearTemporaryReminders(); },
                                  {},
                                  false,
                                  1,
                                  std::nullopt},
                      OneTimeCase{"clearingKeepsPlansAndPause",
                                  {{water, true, 30, at("10:20:00")}},
                                  std::nullopt,
                                  false,
                                  [](AppDelegate &d) {
                                      // Four commands, four saves. Water lands on 10:01 and
                                      // stretch behind the plan, so the plan keeps 10:20
                                      // throughout; clearing then removes both reminders without
                                      // ending the pause.
                                      d.scheduleWaterOneMinute();
                                      d.scheduleAction(QStringLiteral("stretch"));
                                      d.togglePause();
                                      d.clearTemporaryReminders();
                                  },
                                  {},
                                  true,
                                  4,
                                  "10:20:00"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
