#include "schedule/ControllerHarness.h"

#include "catalogue/Localization.h"
#include "schedule/PresenceHold.h"
#include "shell/HoldStatus.h"
#include "support/fakes/FakePresence.h"

#include <gtest/gtest.h>

namespace {

const ActionID water = ActionID::water();
const ActionID stretch = ActionID::stretch();
const ActionID fruit = ActionID::fruit();

PresenceState present() { return {}; }
PresenceState idle() { return {.idle = true}; }
PresenceState locked() { return {.locked = true}; }
PresenceState doNotDisturb() { return {.doNotDisturb = true}; }
PresenceState inhibited() { return {.inhibited = true}; }
PresenceState fullScreen() { return {.fullScreen = true}; }
PresenceState busyAndIdle() { return {.idle = true, .doNotDisturb = true}; }

// Something that happens at one moment of a case's morning.
struct Event {
    const char *at;
    enum class Kind { presence, preview, closeScene, togglePause } kind = Kind::presence;
    PresenceState presence = {};
};

Event presenceAt(const char *time, PresenceState state) { return {time, Event::Kind::presence, state}; }
Event previewAt(const char *time) { return {time, Event::Kind::preview}; }
Event closeAt(const char *time) { return {time, Event::Kind::closeScene}; }
Event pauseToggleAt(const char *time) { return {time, Event::Kind::togglePause}; }

struct HoldCase {
    const char *name;
    // Water every 30 minutes due at 10:00; stretch (every 120 minutes) due at the given time, if any.
    std::optional<const char *> stretchDue;
    QuietSettings settings;
    QList<Event> events;
    const char *until;
    // "mode@hh:mm:ss" for every scene shown, in order.
    QStringList shown;
    const char *waterDue;
    std::optional<const char *> stretchDueAfter;
};

class PresenceHoldTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(PresenceHoldTest, holdsShowsOrRestartsAsTheUserComesAndGoes) {
    const HoldCase &c = GetParam();
    ControllerHarness h(at("09:40:00"));
    QList<StoredPlan> plans{{water, true, 30, at("10:00:00")}};
    if (c.stretchDue) {
        plans << StoredPlan{stretch, true, 120, at(*c.stretchDue)};
    }
    h.storePlans(plans);
    h.storeValue(QuietKeys::whileBusy, c.settings.whileBusy);
    h.storeValue(QuietKeys::whileAway, c.settings.whileAway);
    FakePresence presence;
    h.configure = [&presence](PlatformServices &services) { services.presence = &presence; };
    h.launch();
    QStringList shown;
    setLogObserver([&](const QString &line) {
        h.logLines << line;
        const QString prefix = QStringLiteral("Restova showed ");
        if (line.startsWith(prefix)) {
            shown << h.delegate->scene.displayedMode->rawValue() + QLatin1Char('@') +
                         dateTimeFromInstant(h.clock.now()).toString(QStringLiteral("hh:mm:ss"));
        }
    });

    for (const Event &event : c.events) {
        h.runUntil(at(event.at));
        switch (event.kind) {
        case Event::Kind::presence:
            presence.set(event.presence);
            break;
        case Event::Kind::preview:
            h.tray->chooseTitled(Submenu::preview, actionTitle(fruit, {}));
            break;
        case Event::Kind::closeScene:
            h.tray->choose(MenuCommand::closeCurrentScene);
            break;
        case Event::Kind::togglePause:
            h.tray->choose(MenuCommand::togglePause);
            break;
        }
    }
    h.runUntil(at(c.until));

    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(clockText(h.plan(water).dueAt.value_or(0)), clockText(at(c.waterDue)));
    if (c.stretchDueAfter) {
        EXPECT_EQ(clockText(h.plan(stretch).dueAt.value_or(0)), clockText(at(*c.stretchDueAfter)));
    }
    EXPECT_EQ(storedDifference(h.schedule()), QString());
}

const QuietSettings both{true, true};

INSTANTIATE_TEST_SUITE_P(
    Table, PresenceHoldTest,
    ::testing::Values(
        // Away works like sleep: shown on return when at most two minutes late, restarted otherwise.
        HoldCase{"away1minShownOnReturn", std::nullopt, both,
                 {presenceAt("09:59:30", idle()), presenceAt("10:00:30", present())}, "10:10:00",
                 {"water@10:00:31"}, "10:30:31"},
        HoldCase{"away4minRestartedFromReturn", std::nullopt, both,
                 {presenceAt("09:59:00", idle()), presenceAt("10:03:00", present())}, "10:20:00", {}, "10:33:00"},
        HoldCase{"away30minRestartedFromReturn", std::nullopt, both,
                 {presenceAt("09:50:00", idle()), presenceAt("10:20:00", present())}, "10:40:00", {}, "10:50:00"},
        HoldCase{"locked4minRestartedFromUnlock", std::nullopt, both,
                 {presenceAt("09:59:00", locked()), presenceAt("10:03:00", present())}, "10:20:00", {}, "10:33:00"},
        // Busy: the first held reminder comes 30 s after the busy state ends; the rest keep 10 min from it.
        HoldCase{"busy5minShown30sAfter", std::nullopt, both,
                 {presenceAt("09:58:00", doNotDisturb()), presenceAt("10:03:00", present())}, "10:10:00",
                 {"water@10:03:30"}, "10:33:30"},
        HoldCase{"busy90minAcrossTwoDueTimes", "10:20:00", both,
                 {presenceAt("09:55:00", inhibited()), presenceAt("11:25:00", present())}, "11:40:00",
                 {"water@11:25:30", "stretch@11:35:30"}, "11:55:30", "13:35:30"},
        HoldCase{"busy3hDropsWhatItHeld", "10:20:00", both,
                 {presenceAt("09:55:00", fullScreen()), presenceAt("12:55:00", present())}, "13:10:00", {},
                 "13:25:01", "14:55:01"},
        HoldCase{"busyEndSpacesTheNextEntry", "10:20:00", both,
                 {presenceAt("09:58:00", doNotDisturb()), presenceAt("10:15:00", present())}, "10:30:00",
                 {"water@10:15:30", "stretch@10:25:30"}, "10:45:30", "12:25:30"},
        // The previous reminder's scene closed while busy: its ten minutes outlast the busy state.
        HoldCase{"busyEndsWithinSpacingOfPreviousReminder", "10:10:00", both,
                 {presenceAt("10:05:00", doNotDisturb()), closeAt("10:08:00"), presenceAt("10:12:00", present())},
                 "10:25:00", {"water@10:00:00", "stretch@10:18:00"}, "10:30:00", "12:18:00"},
        HoldCase{"previewWhileBusyShowsAtOnce", std::nullopt, both,
                 {presenceAt("09:50:00", inhibited()), previewAt("09:55:00"), closeAt("10:05:00"),
                  presenceAt("10:10:00", present())},
                 "10:20:00", {"fruit@09:55:00", "water@10:10:30"}, "10:40:30"},
        HoldCase{"pauseWhileBusyRestartsOnResume", std::nullopt, both,
                 {presenceAt("09:55:00", doNotDisturb()), pauseToggleAt("09:58:00"), presenceAt("10:05:00", present()),
                  pauseToggleAt("10:20:00")},
                 "10:45:00", {}, "10:50:00"},
        HoldCase{"bothSettingsOffShowsOnTime", std::nullopt, QuietSettings{false, false},
                 {presenceAt("09:55:00", busyAndIdle()), presenceAt("10:10:00", present())}, "10:05:00",
                 {"water@10:00:00"}, "10:30:00"},
        HoldCase{"busySettingOffIgnoresDoNotDisturb", std::nullopt, QuietSettings{false, true},
                 {presenceAt("09:55:00", doNotDisturb())}, "10:05:00", {"water@10:00:00"}, "10:30:00"},
        HoldCase{"awaySettingOffIgnoresTheLock", std::nullopt, QuietSettings{true, false},
                 {presenceAt("09:55:00", locked())}, "10:05:00", {"water@10:00:00"}, "10:30:00"},
        // Watching without touching anything is busy, not away: held, not restarted.
        HoldCase{"idleWhileBusyCountsAsBusy", std::nullopt, both,
                 {presenceAt("09:50:00", busyAndIdle()), presenceAt("10:20:00", present())}, "10:30:00",
                 {"water@10:20:30"}, "10:50:30"},
        HoldCase{"busyThenAwayRestartsOnReturn", std::nullopt, both,
                 {presenceAt("09:50:00", inhibited()), presenceAt("10:05:00", idle()), presenceAt("10:30:00", present())},
                 "10:45:00", {}, "11:00:00"},
        HoldCase{"awayThenBusyCatchesUpAtReturn", std::nullopt, both,
                 {presenceAt("09:50:00", locked()), presenceAt("10:10:00", fullScreen()),
                  presenceAt("10:20:00", present())},
                 "10:39:00", {}, "10:40:00"}),
    [](const ::testing::TestParamInfo<HoldCase> &info) { return std::string(info.param.name); });

// A harness with a water reminder due at 10:00 and a presence the test sets.
class PresenceHoldShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installTranslations(QStringLiteral("en")));
        h.storePlans({{water, true, 30, at("10:00:00")}});
        h.configure = [this](PlatformServices &services) { services.presence = &presence; };
        h.launch();
    }
    ControllerHarness h{at("09:40:00")};
    FakePresence presence;
};

TEST_F(PresenceHoldShellTest, menuTooltipAndBadgeSayWhyAndLogLinesMarkStartAndEnd) {
    h.tray->open();
    presence.set(doNotDisturb());
    EXPECT_EQ(h.tray->titles[MenuSlot::countdown], QStringLiteral("Held: Do Not Disturb is on · Bring water next"));
    EXPECT_TRUE(h.tray->toolTip.endsWith(QStringLiteral("\nHeld: Do Not Disturb is on · Bring water next")))
        << h.tray->toolTip.toStdString();
    EXPECT_EQ(h.tray->icon.badge, StatusIcon::Badge::held);

    struct ReasonCase {
        PresenceState state;
        const char *item;
        const char *log;
    };
    const QList<ReasonCase> reasons{
        {inhibited(), "Held: a presentation or video is playing · Bring water next", "idle inhibitor"},
        {fullScreen(), "Held: a full-screen window is open · Bring water next", "full-screen window"},
        {idle(), "Held: you are away · Bring water next", "away"},
        {locked(), "Held: the screen is locked · Bring water next", "screen locked"},
    };
    for (const ReasonCase &reason : reasons) {
        presence.set(reason.state);
        EXPECT_EQ(h.tray->titles[MenuSlot::countdown], QString::fromUtf8(reason.item));
        EXPECT_EQ(h.logLines.last(), QStringLiteral("Restova held reminders: ") + QString::fromUtf8(reason.log));
    }
    presence.set(present());
    EXPECT_EQ(h.logLines.last(), QStringLiteral("Restova resumed reminders"));
    EXPECT_EQ(h.tray->icon.badge, StatusIcon::Badge::minutes);
    EXPECT_EQ(h.tray->titles[MenuSlot::countdown], QStringLiteral("Next: Bring water in 20 min 0 s"));
    EXPECT_EQ(h.logLines.filter(QStringLiteral("Restova held reminders: do not disturb")).size(), 1);

    // Paused says paused, whatever the session says.
    presence.set(doNotDisturb());
    h.tray->choose(MenuCommand::togglePause);
    EXPECT_EQ(h.tray->icon.badge, StatusIcon::Badge::paused);
}

TEST_F(PresenceHoldShellTest, checkItemsStartOnAndAreStoredUnderTheirOwnKeys) {
    EXPECT_TRUE(h.tray->checks[MenuSlot::holdWhileBusy]);
    EXPECT_TRUE(h.tray->checks[MenuSlot::holdWhileAway]);
    // Right below the pause item, in this order.
    QList<MenuCommand> commands;
    for (const MenuEntry &entry : h.tray->mainMenu) {
        commands << entry.command;
    }
    const qsizetype pause = commands.indexOf(MenuCommand::togglePause);
    EXPECT_EQ(commands.mid(pause, 3), (QList<MenuCommand>{MenuCommand::togglePause, MenuCommand::toggleHoldWhileBusy,
                                                          MenuCommand::toggleHoldWhileAway}));

    presence.set(doNotDisturb());
    EXPECT_EQ(h.tray->icon.badge, StatusIcon::Badge::held);
    h.tray->choose(MenuCommand::toggleHoldWhileBusy);
    EXPECT_FALSE(h.tray->checks[MenuSlot::holdWhileBusy]);
    EXPECT_EQ(h.tray->icon.badge, StatusIcon::Badge::minutes);
    h.tray->choose(MenuCommand::toggleHoldWhileAway);
    EXPECT_FALSE(h.tray->checks[MenuSlot::holdWhileAway]);

    QSettingsStore file(QSettingsStore::standardPath());
    EXPECT_EQ(file.object(QuietKeys::whileBusy), std::optional<QVariant>(false));
    EXPECT_EQ(file.object(QuietKeys::whileAway), std::optional<QVariant>(false));
    h.restart();
    EXPECT_FALSE(h.tray->checks[MenuSlot::holdWhileBusy]);
    EXPECT_FALSE(h.tray->checks[MenuSlot::holdWhileAway]);
    EXPECT_FALSE(h.delegate->quiet.whileBusy);
    h.tray->choose(MenuCommand::toggleHoldWhileBusy);
    EXPECT_TRUE(h.tray->checks[MenuSlot::holdWhileBusy]);
    EXPECT_EQ(QSettingsStore(QSettingsStore::standardPath()).object(QuietKeys::whileBusy),
              std::optional<QVariant>(true));
}

TEST_F(PresenceHoldShellTest, aSceneOnScreenStaysWhenTheUserGoesAway) {
    h.runUntil(at("10:00:01"));
    ASSERT_EQ(h.showLines().size(), 1);
    presence.set(idle());
    h.runUntil(at("10:45:00"));
    EXPECT_GT(h.scenes.openCount(), 0);
    EXPECT_EQ(h.showLines().size(), 1); // the 10:30 reminder does not replace it while away
}

TEST_F(PresenceHoldShellTest, pollingSourcesAreAskedOnlyNearADueTimeOrDuringAHold) {
    h.runUntil(at("09:58:59"));
    EXPECT_EQ(presence.polls, 0);
    h.runUntil(at("09:59:10"));
    EXPECT_EQ(presence.polls, 11); // 09:59:00 to 09:59:10, each second

    // A full-screen window noticed by the poll holds the reminder until the poll sees it gone.
    presence.onPoll = [](PresenceState &state) { state.fullScreen = true; };
    h.runUntil(at("10:05:00"));
    EXPECT_TRUE(h.showLines().isEmpty());
    presence.onPoll = [](PresenceState &state) { state.fullScreen = false; };
    h.runUntil(at("10:05:29"));
    EXPECT_TRUE(h.showLines().isEmpty());
    h.runUntil(at("10:05:31"));
    EXPECT_EQ(h.showLines().size(), 1);
    // While the companion stays the sources are asked every ten seconds, for whether anyone still looks at it.
    int polls = presence.polls;
    h.runUntil(at("10:06:31"));
    EXPECT_EQ(presence.polls - polls, 6);
    h.delegate->closeCurrentScene();
    polls = presence.polls;
    h.runUntil(at("10:20:00"));
    EXPECT_EQ(presence.polls, polls); // next due 10:35:30: nothing to ask about
}

struct LookingCase {
    const char *name;
    PresenceState away;
    bool holds;
};

class CompanionHoldTest : public ::testing::TestWithParam<LookingCase> {};

// Whoever cannot see the screen gets no playback: the companion holds its picture, and plays on the moment the
// session says the user is back, signalled or noticed by the poll.
TEST_P(CompanionHoldTest, aCompanionOnScreenHoldsWhileNobodyLooks) {
    for (const bool polled : {false, true}) {
        SCOPED_TRACE(polled ? "noticed by the poll" : "signalled");
        ControllerHarness h(at("09:40:00"));
        FakePresence presence;
        h.storePlans({{water, true, 30, at("10:00:00")}});
        h.configure = [&](PlatformServices &services) { services.presence = &presence; };
        h.launch();
        h.runUntil(at("10:00:01"));
        ASSERT_EQ(h.scenes.openCount(), 1);
        h.scenes.events->clear();
        if (polled) {
            presence.onPoll = [away = GetParam().away](PresenceState &state) { state = away; };
            h.run(companionPollSeconds);
        } else {
            presence.set(GetParam().away);
        }
        const QString panel = QStringLiteral(" water fake-0");
        EXPECT_EQ(*h.scenes.events, GetParam().holds ? QStringList{"hold" + panel} : QStringList{});
        EXPECT_EQ(h.scenes.last().held, GetParam().holds);
        h.run(600);
        EXPECT_EQ(h.scenes.openCount(), 1) << "the companion stays on screen";
        if (polled) {
            presence.onPoll = [](PresenceState &state) { state = {}; };
            h.run(companionPollSeconds);
        } else {
            presence.set({});
        }
        EXPECT_EQ(*h.scenes.events,
                  GetParam().holds ? QStringList({"hold" + panel, "release" + panel}) : QStringList{});
        EXPECT_FALSE(h.scenes.last().held);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompanionHoldTest,
                         ::testing::Values(LookingCase{"locked", locked(), true}, LookingCase{"away", idle(), true},
                                           LookingCase{"outputsOff", {.outputsOff = true}, true},
                                           LookingCase{
                                               "idleUnderAnInhibitor", {.idle = true, .inhibited = true}, false},
                                           LookingCase{"doNotDisturb", doNotDisturb(), false},
                                           LookingCase{"fullScreen", fullScreen(), false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A preview opened while nobody looks holds at once.
TEST_F(PresenceHoldShellTest, aPreviewOpenedWhileLockedHoldsAtOnce) {
    presence.set(locked());
    h.delegate->handleLaunchArguments({QStringLiteral("--preview-fruit")});
    h.run(1);
    ASSERT_EQ(h.scenes.openCount(), 1);
    EXPECT_TRUE(h.scenes.last().held);
}

TEST(PresenceHoldWithoutSources, neverAwayNothingHeld) {
    ControllerHarness h(at("09:40:00"));
    h.storePlans({{water, true, 30, at("10:00:00")}});
    h.launch();
    h.runUntil(at("10:00:00"));
    EXPECT_EQ(h.showLines().size(), 1);
    EXPECT_TRUE(h.logLines.filter(QStringLiteral("held")).isEmpty());
}

} // namespace
