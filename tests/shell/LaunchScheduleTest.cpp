#include "schedule/ControllerHarness.h"

#include "catalogue/Localization.h"
#include "schedule/OneTimeReminders.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const ActionID water = ActionID::water();

// Built-in media for every action while it lives, so a preview is a video scene (without them it is a card).
class BuiltInMedia {
public:
    BuiltInMedia() {
        for (const ActionID &action :
             {ActionID::water(), ActionID::eyeMask(), ActionID::fruit(), ActionID::stretch()}) {
            QFile video(folder.filePath(action.resourceName() + QStringLiteral(".mov")));
            video.open(QIODevice::WriteOnly);
        }
        qputenv("RESTOVA_MEDIA_DIR", QFile::encodeName(folder.path()));
    }
    ~BuiltInMedia() { qunsetenv("RESTOVA_MEDIA_DIR"); }
    BuiltInMedia(const BuiltInMedia &) = delete;
    BuiltInMedia &operator=(const BuiltInMedia &) = delete;

private:
    QTemporaryDir folder;
};

// ---------------------------------------------------------------------------------------------
// What a stored reminder becomes at start-up.

struct StoredCase {
    const char *name;
    bool oneTime;
    double dueBeforeStart;
    bool shownAtFirstTick;
};

class StoredReminderAtStartTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredReminderAtStartTest, restartsOrShowsAtTheFirstTick) {
    const StoredCase &c = GetParam();
    ControllerHarness h(at("09:00:00"));
    const Instant due = at("09:00:00") - c.dueBeforeStart;
    if (c.oneTime) {
        h.storePlans({});
        h.storeValue(ScheduleKeys::oneTime, encodeOneTimeReminders({OneTimeReminder{QUuid::createUuid(), water, due}}));
    } else {
        h.storePlans({{water, true, 30, due}});
    }
    h.launch();
    EXPECT_TRUE(h.scenes.opened.empty()) << "start-up itself showed a reminder";
    EXPECT_EQ(storedDifference(h.schedule()), QString());

    h.run(1);
    if (c.shownAtFirstTick) {
        EXPECT_EQ(h.shownModes(), QStringList{QStringLiteral("water")});
        EXPECT_EQ(h.schedule().lastShownAt, at("09:00:01"));
        EXPECT_TRUE(h.schedule().displayingScheduledReminder);
    } else {
        EXPECT_TRUE(h.scenes.opened.empty());
    }
    EXPECT_TRUE(h.schedule().oneTimeReminders.isEmpty());
    if (!c.oneTime) {
        EXPECT_EQ(clockText(*h.plan(water).dueAt), clockText(c.shownAtFirstTick ? at("09:30:01") : at("09:30:00")));
    }
    h.run(20 * 60);
    EXPECT_EQ(h.shownModes().size(), c.shownAtFirstTick ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredReminderAtStartTest,
                         ::testing::Values(StoredCase{"planDueTenMinutesAgo", false, 600, false},
                                           StoredCase{"planDueSixtySecondsAgo", false, 60, true},
                                           StoredCase{"planDueTwoMinutesAgo", false, 120, true},
                                           StoredCase{"planDueJustOverTwoMinutesAgo", false, 120.5, false},
                                           StoredCase{"oneTimeDueThreeMinutesAgo", true, 180, false},
                                           StoredCase{"oneTimeDueOneMinuteAgo", true, 60, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Launch switches: exact whole arguments, smoke first, then mask, water, fruit.

struct SwitchCase {
    const char *name;
    QStringList arguments;
    bool waterHidden;
    std::optional<ActionID> preview;
    ApplicationHost::Policy policy;
};

class LaunchSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(LaunchSwitchTest, showsAtMostOnePreviewOneSecondAfterStart) {
    const SwitchCase &c = GetParam();
    const BuiltInMedia media;
    ControllerHarness h(at("09:00:00"));
    h.storePlans({{water, false, 30, std::nullopt, c.waterHidden}});
    h.launch(c.arguments);
    EXPECT_EQ(h.application.policy, c.policy);
    EXPECT_EQ(h.scenes.prepareCalls, c.preview ? 1 : 0) << "the panels are readied during the second's wait";
    EXPECT_EQ(h.scenes.preparedVideos.size(), c.preview ? 1 : 0) << "and the first frames of the video it plays";
    h.run(0.999);
    EXPECT_TRUE(h.scenes.opened.empty());
    h.run(0.001);
    if (c.preview) {
        EXPECT_EQ(h.shownModes(), QStringList{c.preview->rawValue()});
        ASSERT_FALSE(h.scenes.opened.empty());
        EXPECT_EQ(h.scenes.opened.front()->content.videoPath, h.scenes.preparedVideos.value(0))
            << "the video readied is the one the scene plays";
        EXPECT_FALSE(h.schedule().displayingScheduledReminder) << "a preview counts as scheduled";
    } else {
        EXPECT_TRUE(h.scenes.opened.empty());
    }
    h.run(30);
    EXPECT_EQ(int(h.scenes.opened.size()), c.preview ? 1 : 0);
    EXPECT_FALSE(h.schedule().lastShownAt);
    EXPECT_EQ(h.application.terminateCalls, 0);
}

const auto accessory = ApplicationHost::Policy::accessory;
const auto regular = ApplicationHost::Policy::regular;

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchSwitchTest,
    ::testing::Values(
        SwitchCase{"noArguments", {}, false, std::nullopt, accessory},
        SwitchCase{"water", {"--preview-water"}, false, ActionID::water(), accessory},
        SwitchCase{"maskBeatsFruit", {"--preview-fruit", "--preview-mask"}, false, ActionID::eyeMask(), accessory},
        SwitchCase{"waterBeatsFruit", {"--preview-fruit", "--preview-water"}, false, ActionID::water(), accessory},
        SwitchCase{"suffixDoesNotMatch", {"--preview-water=1"}, false, std::nullopt, accessory},
        SwitchCase{"capitalsDoNotMatch", {"--PREVIEW-WATER"}, false, std::nullopt, accessory},
        SwitchCase{"dockWithFruit", {"--icon-preview-dock", "--preview-fruit"}, false, ActionID::fruit(), regular},
        SwitchCase{"dockSuffixDoesNotMatch", {"--icon-preview-dock=yes"}, false, std::nullopt, accessory},
        SwitchCase{"hiddenWaterShowsNothing", {"--preview-water"}, true, std::nullopt, accessory}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Switches a later start hands to the running instance: the same rules, timed from the hand-over.

struct HandOverCase {
    const char *name;
    QStringList arguments;
    std::optional<ActionID> preview;
    bool activates;
};

class HandOverTest : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(HandOverTest, previewsOneSecondAfterTheHandOverOrBringsTheWindowForward) {
    const HandOverCase &c = GetParam();
    const BuiltInMedia media;
    ControllerHarness h(at("09:00:00"));
    h.storePlans({{water, true, 30, std::nullopt}});
    h.launch();
    const int activatedAtStart = h.application.activateCalls;
    h.run(600);
    const std::optional<Instant> dueBefore = h.plan(water).dueAt;

    const int preparedBefore = h.scenes.prepareCalls;
    h.delegate->handleLaunchArguments(c.arguments);
    EXPECT_EQ(h.application.activateCalls - activatedAtStart, c.activates ? 1 : 0);
    EXPECT_EQ(h.scenes.prepareCalls - preparedBefore, c.preview ? 1 : 0) << "the panels are readied at once";
    h.run(0.999);
    EXPECT_TRUE(h.scenes.opened.empty());
    h.run(0.001);
    EXPECT_EQ(h.shownModes(), c.preview ? QStringList{c.preview->rawValue()} : QStringList{});
    EXPECT_FALSE(h.schedule().displayingScheduledReminder);
    EXPECT_EQ(h.application.terminateCalls, 0);
    EXPECT_EQ(h.plan(water).dueAt, dueBefore) << "a hand-over moved the schedule";
    EXPECT_EQ(storedDifference(h.schedule()), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandOverTest,
    ::testing::Values(HandOverCase{"nothing", {}, std::nullopt, true},
                      HandOverCase{"unknownSwitch", {"--verbose"}, std::nullopt, true},
                      HandOverCase{"water", {"--preview-water"}, ActionID::water(), false},
                      HandOverCase{"maskBeatsWater", {"--preview-water", "--preview-mask"}, ActionID::eyeMask(), false},
                      HandOverCase{"dockAloneActivates", {"--icon-preview-dock"}, std::nullopt, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The card that stands in for a missing video needs no full-display panels.
TEST(PreviewWithoutVideo, readiesNoPanels) {
    qputenv("RESTOVA_MEDIA_DIR", "");
    ControllerHarness h(at("09:00:00"));
    h.storePlans({{water, false, 30, std::nullopt}});
    h.launch({QStringLiteral("--preview-water")});
    h.run(1);
    qunsetenv("RESTOVA_MEDIA_DIR");
    EXPECT_EQ(h.shownModes(), QStringList{water.rawValue()});
    EXPECT_EQ(h.scenes.prepareCalls, 0);
}

// ---------------------------------------------------------------------------------------------
// The smoke run on fake time: water at 2 s, closed at 4 s, terminate at 5 s.

struct SmokeCase {
    const char *name;
    bool storedPaused;
    std::optional<double> lastShownBeforeStart;
    QStringList extraArguments;
    bool shown;
};

class SmokeRunTest : public ::testing::TestWithParam<SmokeCase> {};

TEST_P(SmokeRunTest, showsWaterClosesItAndEndsByItself) {
    const SmokeCase &c = GetParam();
    ControllerHarness h(at("09:00:00"));
    h.storePlans({});
    h.storeValue(ScheduleKeys::paused, c.storedPaused);
    if (c.lastShownBeforeStart) {
        h.storeValue(ScheduleKeys::lastShownAt, dateTimeFromInstant(at("09:00:00") - *c.lastShownBeforeStart));
    }
    h.launch(QStringList{QStringLiteral("--smoke")} + c.extraArguments);
    EXPECT_FALSE(h.schedule().isPaused);
    ASSERT_EQ(h.schedule().oneTimeReminders.size(), 1);
    EXPECT_EQ(h.schedule().oneTimeReminders.first().mode, water);

    h.run(1.5);
    EXPECT_TRUE(h.scenes.opened.empty()) << "a preview switch ran beside the smoke run";
    h.run(0.5);
    EXPECT_EQ(h.shownModes(), c.shown ? QStringList{QStringLiteral("water")} : QStringList{});
    EXPECT_EQ(h.schedule().displayingScheduledReminder, c.shown);
    if (c.shown) {
        EXPECT_EQ(h.showLines(), QStringList{QStringLiteral("Restova showed ") + builtInTitle(water) +
                                             QStringLiteral(" on 1 display(s)")});
    }
    h.run(2);
    EXPECT_TRUE(h.delegate->scene.panels.empty());
    EXPECT_EQ(h.application.terminateCalls, 0);
    if (c.shown) {
        EXPECT_EQ(h.schedule().lastShownAt, at("09:00:04"));
        EXPECT_TRUE(h.schedule().oneTimeReminders.isEmpty());
    }
    h.run(1);
    EXPECT_EQ(h.application.terminateCalls, 1);
    const StoredSchedule stored = readStoredSchedule();
    EXPECT_FALSE(stored.paused);
    EXPECT_EQ(storedDifference(h.schedule()), QString());
}

INSTANTIATE_TEST_SUITE_P(Cases, SmokeRunTest,
                         ::testing::Values(SmokeCase{"freshHome", false, std::nullopt, {}, true},
                                           SmokeCase{"storedPaused", true, std::nullopt, {}, true},
                                           SmokeCase{
                                               "previewSwitchIgnored", false, std::nullopt, {"--preview-water"}, true},
                                           SmokeCase{"recentReminderKeepsWaterAway", false, 60.0, {}, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
