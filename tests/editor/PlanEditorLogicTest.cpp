/*
 * Checks the plan editor's logic without a real window. The first tests take the interval list,
 * its labels and a ReminderPlanView on their own; the later ones run a real controller against a
 * fake window host that counts windows created, contents set and presentations. An edit goes from
 * the view through its update callback to the controller, and the view shows the new value only
 * when that call accepts it. Harness time moves when a test calls run(), so stored values have to
 * be in place before launch() and delayed effects are checked after a run.
 */
#include "catalogue/Localization.h"
#include "editor/ReminderPlanView.h"
#include "schedule/ControllerHarness.h"
#include "support/fakes/FakePlanWindowHost.h"
#include "support/fakes/FakeStatusTray.h"

#include <gtest/gtest.h>

namespace {

// Puts the English table in place for one test and takes it out afterwards, so exact texts can be
// compared and no language carries over into the next test.
class Translated : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(installTranslations(QStringLiteral("en"))); }
    void TearDown() override { removeTranslations(); }
};

// The selected interval must always be among the choices, even when it is not a standard one. With
// 20 selected the nine standard values become ten, with 20 in its sorted place; with 30 selected
// the list is unchanged and has no second 30.
TEST(IntervalOptions, AddTheSelectionToTheStandardListInOrder) {
    struct Case {
        const char *name;
        qint64 selection;
        QList<qint64> expected;
    };
    const QList<Case> cases{
        {"standard value adds nothing", 30, {15, 25, 30, 45, 60, 90, 120, 180, 240}},
        {"stored 20 joins between 15 and 25", 20, {15, 20, 25, 30, 45, 60, 90, 120, 180, 240}},
        {"below the list comes first", 5, {5, 15, 25, 30, 45, 60, 90, 120, 180, 240}},
        {"between 180 and 240", 200, {15, 25, 30, 45, 60, 90, 120, 180, 200, 240}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(intervalOptions(c.selection, planIntervals()), c.expected) << c.name;
    }
}

using IntervalLabel = Translated;

TEST_F(IntervalLabel, NamesMinutesHoursAndTheHour) {
    // Whole hours from two upwards are named in hours, so 120 gives 2 hours. 90 is not a whole
    // number of hours and stays in minutes, and 60 has a wording of its own without a number.
    const QList<std::pair<qint64, QString>> cases{
        {15, QStringLiteral("Every 15 minutes")}, {60, QStringLiteral("Every hour")},
        {90, QStringLiteral("Every 90 minutes")}, {120, QStringLiteral("Every 2 hours")},
        {180, QStringLiteral("Every 3 hours")},   {240, QStringLiteral("Every 4 hours")},
        {5, QStringLiteral("Every 5 minutes")},
    };
    for (const auto &[minutes, text] : cases) {
        EXPECT_EQ(intervalLabel(minutes), text) << minutes;
    }
}

// Installs its own language, so it does without the Translated fixture, which would put the
// English table in first.
TEST(IntervalLabelChinese, UsesTheChineseTable) {
    ASSERT_TRUE(installTranslations(QStringLiteral("zh_CN")));
    EXPECT_EQ(intervalLabel(120), QStringLiteral("每 2 小时"));
    EXPECT_EQ(intervalLabel(45), QStringLiteral("每 45 分钟"));
    removeTranslations();
}

// An edit of the view's row as the window makes it, with what update was asked and answered.
struct EditCase {
    const char *name;
    // Empty means that the view has a row for water but no plan behind it.
    std::optional<ReminderPlan> plan; // the view-local plan of water
    bool toggle;                      // true: the toggle is set to value; false: the picker picks value
    // For the toggle, 0 means off and another value means on; for the picker it is a number of
    // minutes.
    qint64 value;
    bool answer;                                          // what update answers
    // Empty means that update must not be called at all.
    std::optional<std::tuple<bool, qint64>> expectedCall; // what update is asked
    bool shownEnabled;
    qint64 shownInterval;
};

// Each edit sends the whole plan to update, the changed half together with the half that stays.
// Take the refused pick: the plan is on at 20, the picker picks 60, update is asked for on and 60
// and answers no, and the row still shows on and 20.
TEST(ReminderPlanView, KeepsAcceptedEditsAndRevertsRefusedOnes) {
    const ReminderPlan off30{false, 30, std::nullopt};
    const ReminderPlan on20{true, 20, 1000.0};
    const QList<EditCase> cases{
        {"switching on is asked with the interval", off30, true, 1, true, std::tuple{true, qint64(30)}, true, 30},
        {"picking 45 keeps the toggle off", off30, false, 45, true, std::tuple{false, qint64(45)}, false, 45},
        {"refused switch-on stays off", off30, true, 1, false, std::tuple{true, qint64(30)}, false, 30},
        {"refused pick keeps 20", on20, false, 60, false, std::tuple{true, qint64(60)}, true, 20},
        {"switching off keeps the interval", on20, true, 0, true, std::tuple{false, qint64(20)}, false, 20},
        {"no plan: update is not asked", std::nullopt, true, 1, true, std::nullopt, false, 30},
        {"no plan: a pick is refused too", std::nullopt, false, 90, true, std::nullopt, false, 30},
    };
    for (const EditCase &c : cases) {
        ReminderPlanView view;
        view.modes = {ActionID::water()};
        if (c.plan) {
            view.plans.insert(ActionID::water(), *c.plan);
        }
        // Fresh for each case, so it stays empty when update is not called.
        std::optional<std::tuple<bool, qint64>> asked;
        view.update = [&](const ActionID &mode, bool enabled, qint64 minutes) {
            EXPECT_EQ(mode, ActionID::water());
            asked = std::tuple{enabled, minutes};
            return c.answer;
        };
        const bool accepted =
            c.toggle ? view.setEnabled(ActionID::water(), c.value != 0) : view.pickInterval(ActionID::water(), c.value);
        // Success needs both a call and a yes. In the rows without a plan the answer would be yes,
        // but nothing is asked, so the edit counts as refused.
        EXPECT_EQ(accepted, c.answer && c.expectedCall.has_value()) << c.name;
        EXPECT_EQ(asked, c.expectedCall) << c.name;
        EXPECT_EQ(view.isEnabled(ActionID::water()), c.shownEnabled) << c.name;
        // Without a plan the row shows 30 minutes and the toggle off.
        EXPECT_EQ(view.selectedInterval(ActionID::water()), c.shownInterval) << c.name;
    }
}

// A view whose update was not set must refuse the edit instead of calling an empty function, and
// must keep showing the old state.
TEST(ReminderPlanView, WithoutUpdateEveryEditIsRefused) {
    ReminderPlanView view;
    view.modes = {ActionID::fruit()};
    view.plans.insert(ActionID::fruit(), ReminderPlan{});
    EXPECT_FALSE(view.setEnabled(ActionID::fruit(), true));
    EXPECT_FALSE(view.isEnabled(ActionID::fruit()));
}

// The controller behind the editor: a real AppDelegate with the fake window host.
class EditorController : public ::testing::Test {
protected:
    // Only registers the fake window. Each test launches by itself, so that it can store plans or
    // other values first.
    void SetUp() override {
        harness.configure = [this](PlatformServices &services) { services.planWindow = &window; };
    }
    ControllerHarness harness{at("10:00:00")};
    FakePlanWindowHost window;
};

// A new user: nothing stored, nothing to copy from the earlier edition. The editor opens once, after
// start-up, with its line of guidance, and every plan is still off.
TEST_F(EditorController, TheVeryFirstStartOpensTheEditorOnceWithGuidance) {
    harness.launch();
    EXPECT_EQ(window.created, 0) << "opened before the rest of start-up";
    // The editor is opened by a delayed step, which runs once harness time moves on.
    harness.run(1);
    ASSERT_EQ(window.created, 1);
    EXPECT_EQ(window.presented, 1);
    ASSERT_TRUE(window.content);
    EXPECT_EQ(window.content->guidance, localizedText(QStringLiteral("plan.firstStart")));
    for (const ActionID &action : builtInActions()) {
        EXPECT_FALSE(harness.plan(action).enabled) << action.rawValue().toStdString();
    }
    // Rebuilt content keeps the line for the rest of this process.
    harness.delegate->rebuildActionMenus();
    EXPECT_EQ(window.content->guidance, localizedText(QStringLiteral("plan.firstStart")));

    // The next start finds the schedule it saved and opens nothing by itself.
    const int presented = window.presented;
    // A restart stands for the next start of the program on the same stored values. Five seconds
    // are well beyond the one second in which the editor opened above.
    harness.restart();
    harness.run(5);
    EXPECT_EQ(window.presented, presented);
    // Makes the new controller supply the window's content, which must come without the
    // first-start line.
    harness.delegate->refreshPlanWindow();
    EXPECT_TRUE(window.content->guidance.isEmpty());
}

struct FirstStartCase {
    const char *name;
    const char *storedKey; // nullptr: nothing stored
    QVariant value;
    QStringList arguments;
    bool opens;
};

// Combines the controller fixture with a table of start conditions, one test for each row.
class EditorFirstStart : public EditorController, public ::testing::WithParamInterface<FirstStartCase> {};

TEST_P(EditorFirstStart, OpensOnlyForANewUser) {
    const FirstStartCase &c = GetParam();
    // A value has to be stored before launch, because start-up decides from the store whether the
    // user is new.
    if (c.storedKey) {
        harness.storeValue(QString::fromLatin1(c.storedKey), c.value);
    }
    harness.launch(c.arguments);
    // Long enough for the delayed opening to have happened, so a count of 0 means that it will not
    // come from start-up.
    harness.run(6);
    EXPECT_EQ(window.presented, c.opens ? 1 : 0);
}

// One stored value, from this edition or the earlier one, is enough to make the user a known one.
// A preview switch does not hold the editor back, while a smoke run does. The name of each row
// becomes part of the test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorFirstStart,
    ::testing::Values(FirstStartCase{"nothingStored", nullptr, {}, {}, true},
                      FirstStartCase{"withAPreview", nullptr, {}, {"--preview-water"}, true},
                      FirstStartCase{"smokeRun", nullptr, {}, {"--smoke"}, false},
                      FirstStartCase{"pausedStored", "schedule.paused.v2", true, {}, false},
                      FirstStartCase{"earlierEditionsReminder", "schedule.mode", QStringLiteral("water"), {}, false},
                      FirstStartCase{"earlierEditionsMenuCount", "interest.menuOpenCount", 3, {}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A second start while one runs: without switches it asks for the editor; with them, they act.
TEST_F(EditorController, ALaterStartWithoutSwitchesOpensTheEditorAndWithSwitchesHandsThemOver) {
    // A stored plan makes this a known user; otherwise the first-start editor would add to the
    // count of presentations.
    harness.storePlans({{ActionID::water(), false, 30, std::nullopt}});
    harness.launch();
    harness.run(2);
    EXPECT_EQ(window.presented, 0);
    // Start-up may have activated the application already, so only the difference from here on is
    // compared.
    const int activations = harness.application.activateCalls;
    harness.delegate->handleLaterStart({});
    EXPECT_EQ(window.presented, 1);
    // Without a tray this also brings the stand-in window forward, under the editor.
    EXPECT_EQ(harness.application.activateCalls, activations + 1);
    // A switch that the program does not know counts as no switch, and the editor opens.
    harness.delegate->handleLaterStart({QStringLiteral("--unknown")});
    EXPECT_EQ(window.presented, 2);
    // A known switch is carried out instead: the count stays at 2 and, after a short run, the
    // stretch scene is open.
    harness.delegate->handleLaterStart({QStringLiteral("--preview-stretch")});
    EXPECT_EQ(window.presented, 2);
    harness.run(1.5);
    ASSERT_FALSE(harness.scenes.opened.empty());
    EXPECT_EQ(harness.scenes.opened.back()->content.mode, ActionID::stretch());
}

TEST_F(EditorController, OpensOneWindowAndKeepsItsContentWhenReopened) {
    harness.storePlans({{ActionID::water(), false, 30, std::nullopt}});
    harness.launch();
    EXPECT_EQ(window.created, 0); // nothing until the user asks
    harness.delegate->openReminderPlans();
    ASSERT_EQ(window.created, 1);
    EXPECT_EQ(window.contentsSet, 1);
    EXPECT_EQ(window.presented, 1);
    EXPECT_EQ(window.title, localizedText(QStringLiteral("plan.title")));
    EXPECT_EQ(window.content->modes, builtInActions());
    EXPECT_EQ(window.content->intervals, planIntervals());

    // Opening again presents the same window once more, with no second window and no new content.
    harness.delegate->openReminderPlans();
    EXPECT_EQ(window.created, 1);
    EXPECT_EQ(window.contentsSet, 1);
    EXPECT_EQ(window.presented, 2);
}

// Rebuilding must not create content for a window that was not opened. The final count of 2 is one
// from opening and one from the second rebuild.
TEST_F(EditorController, RebuildsOnlyAnOpenedWindow) {
    harness.storePlans({{ActionID::water(), false, 30, std::nullopt}});
    harness.launch();
    harness.delegate->rebuildActionMenus();
    EXPECT_EQ(window.contentsSet, 0);
    harness.delegate->openReminderPlans();
    harness.schedule().hiddenModes.insert(ActionID::eyeMask());
    harness.delegate->rebuildActionMenus();
    EXPECT_EQ(window.contentsSet, 2);
    // The hidden action is gone and the others keep their order.
    EXPECT_EQ(window.content->modes, (QList<ActionID>{ActionID::water(), ActionID::fruit(), ActionID::stretch()}));
}

TEST_F(EditorController, SwitchingOnStartsTheIntervalSavesAndLeavesTheEditorAlone) {
    harness.launch();
    harness.tray->choose(MenuCommand::openReminderPlans);
    ASSERT_EQ(window.presented, 1);
    EXPECT_EQ(harness.tray->icon.badge, StatusIcon::Badge::none);
    // Moves the time away from the launch, so that the due time below shows the interval counting
    // from the edit: 10:00:05 plus 30 * 60 seconds is 10:30:05.
    harness.run(5);
    ASSERT_TRUE(window.content->setEnabled(ActionID::water(), true));
    EXPECT_TRUE(harness.plan(ActionID::water()).enabled);
    EXPECT_EQ(harness.plan(ActionID::water()).dueAt, at("10:00:05") + 30 * 60);
    const auto upcoming = upcomingEntries(harness.schedule());
    ASSERT_FALSE(upcoming.isEmpty());
    EXPECT_EQ(upcoming.first().mode, ActionID::water());
    EXPECT_EQ(storedDifference(harness.schedule()), QString());
    // The edit comes from the window itself, so its content must stay in place and not be set
    // again.
    EXPECT_EQ(window.contentsSet, 1);
    // The tray's countdown follows at once, without waiting for the next tick.
    EXPECT_EQ(harness.tray->icon, (StatusIcon{StatusIcon::Badge::minutes, 30}));

    ASSERT_TRUE(window.content->pickInterval(ActionID::water(), 15));
    EXPECT_EQ(harness.tray->icon, (StatusIcon{StatusIcon::Badge::minutes, 15}));
    EXPECT_EQ(harness.plan(ActionID::water()).intervalMinutes, 15);
    // A new interval counts from the moment of the pick, which is still 10:00:05, so water is now
    // due at 10:15:05 and the tray shows 15.
    EXPECT_EQ(harness.plan(ActionID::water()).dueAt, at("10:00:05") + 15 * 60);
    EXPECT_EQ(storedDifference(harness.schedule()), QString());
}

TEST_F(EditorController, EditsOfHiddenOrUnplannedActionsAreRefused) {
    harness.launch();
    harness.delegate->openReminderPlans();
    // The view was built while fruit was visible; hiding it without a rebuild makes the row stale.
    harness.schedule().hiddenModes.insert(ActionID::fruit());
    // The controller checks the schedule as it is now, not as it was when the view was built, and
    // the refused edit leaves both the view and the plan off.
    EXPECT_FALSE(window.content->setEnabled(ActionID::fruit(), true));
    EXPECT_FALSE(window.content->isEnabled(ActionID::fruit()));
    EXPECT_FALSE(harness.plan(ActionID::fruit()).enabled);

    // With the plan gone the row falls back to off and 30 minutes, and an edit must not create a
    // plan for it.
    harness.schedule().plans.remove(ActionID::stretch());
    harness.delegate->refreshPlanWindow();
    EXPECT_FALSE(window.content->isEnabled(ActionID::stretch()));
    EXPECT_EQ(window.content->selectedInterval(ActionID::stretch()), 30);
    EXPECT_FALSE(window.content->setEnabled(ActionID::stretch(), true));
    EXPECT_FALSE(harness.schedule().plans.contains(ActionID::stretch()));
}

TEST_F(EditorController, AViewOutlivingItsControllerRefusesEdits) {
    harness.launch();
    harness.delegate->openReminderPlans();
    // A copy, so that the view and its update callback remain usable after the controller is
    // destroyed. The callback has to notice that and refuse rather than reach into the deleted
    // controller.
    ReminderPlanView view = *window.content;
    harness.delegate.reset();
    EXPECT_FALSE(view.setEnabled(ActionID::water(), true));
    EXPECT_FALSE(view.isEnabled(ActionID::water()));
}

} // namespace
