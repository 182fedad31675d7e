/*
 * Checks what happens around a scene: which panels open on which displays, when panels are
 * readied, what closing or replacing a scene records, and when the store is written. The tests
 * launch a ControllerHarness whose fake scene host records opened panels, events and prepare
 * calls, then act through the controller or by running the clock. Scenes opened by showScene are
 * previews; those fired by the schedule also set displayingScheduledReminder, and only their
 * closing changes lastShownAt and the stored state. Two tests call panelRect and actionDueWithin
 * directly, without a harness.
 */
#include "schedule/ControllerHarness.h"

#include "catalogue/Localization.h"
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
// Scenes: panels per display, the log line, dismissal and the close bookkeeping.

// What the library holds for the shown action, so each case knows its answer.
enum class Media { installedVideo, installedDismissVideo, packageGoneAfterLaunch, undecodableVideo };

// One set of displays and one media situation, with the form the panels must take.
struct DisplayCase {
    const char *name;
    QList<QRect> frames;
    ActionID action;
    Media media;
    // The expected form: a video filling each display, or the 420 × 340 card.
    bool video;
    // True for a package installed as "dismiss", false for "stay", and false for the card.
    bool endsAfterIntro;
};

class SceneDisplaysTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(SceneDisplaysTest, opensOneCentredPanelPerDisplayAndLogsTheCount) {
    const DisplayCase &c = GetParam();
    ControllerHarness h(at("09:00:00"));
    // Replaces the harness's default display, so the row alone decides how many there are. An
    // empty list is a case of its own.
    h.scenes.displays.clear();
    for (int i = 0; i < c.frames.size(); ++i) {
        h.scenes.displays << ScreenInfo{QStringLiteral("screen-%1").arg(i), c.frames[i], 1.0};
    }
    // Installed before launch, so that the action is known when the controller starts. The
    // returned path serves both to remove or spoil the media and to check the panel's video.
    const QString intro =
        installPackage(c.action, c.media == Media::installedDismissVideo ? "dismiss" : "stay");
    h.launch();
    ASSERT_TRUE(h.delegate->schedule.modes.contains(c.action));
    if (c.media == Media::packageGoneAfterLaunch) {
        // The custom action stays known, but its media are gone: the card stands in.
        ASSERT_TRUE(QDir(QFileInfo(intro).path()).removeRecursively());
    }
    if (c.media == Media::undecodableVideo) {
        // The file is there, but nothing can decode it now (no media module, a broken file).
        h.scenes.unplayableVideos.insert(intro, QStringLiteral("the media module is not installed"));
    }
    h.delegate->showScene(c.action);

    // The counts are asserted before the loop, because it indexes the opened panels by display
    // number.
    ASSERT_EQ(int(h.scenes.opened.size()), c.frames.size());
    ASSERT_EQ(h.delegate->scene.panels.size(), size_t(c.frames.size()));
    for (int i = 0; i < c.frames.size(); ++i) {
        const FakeSceneHost::PanelRecord &panel = *h.scenes.opened[i];
        const QRect &frame = c.frames[i];
        const QSize size = c.video ? frame.size() : QSize(420, 340);
        EXPECT_EQ(panel.screen.name, QStringLiteral("screen-%1").arg(i));
        // Centres the panel within its own display, including the display's offset. A card on the
        // second display at x 2560 starts at 2560 + 960 - 210 = 3310. A video is as large as the
        // frame, so for it the result is the frame itself.
        EXPECT_EQ(panel.contentRect,
                  QRect(frame.x() + frame.width() / 2 - size.width() / 2,
                        frame.y() + frame.height() / 2 - size.height() / 2, size.width(), size.height()));
        // A video covers the whole display and lets clicks through; the card takes them.
        EXPECT_EQ(panel.ignoresMouseEvents, c.video);
        EXPECT_EQ(panel.content.mode, c.action);
        EXPECT_EQ(panel.content.size, size);
        EXPECT_EQ(panel.content.videoPath, c.video ? std::optional<QString>(intro) : std::nullopt);
        EXPECT_EQ(panel.content.endsAfterIntro, c.endsAfterIntro);
    }
    // Holds without displays too: the scene gets its ID and mode even though no panel opens.
    EXPECT_TRUE(h.delegate->scene.sceneID.has_value());
    EXPECT_EQ(h.delegate->scene.displayedMode, c.action);
    // The scene was asked for directly, so it must not count as a reminder of the schedule.
    EXPECT_FALSE(h.schedule().displayingScheduledReminder);
    // Nothing on screen is never reported as shown.
    EXPECT_EQ(h.showLines(), c.frames.isEmpty()
                                 ? QStringList{}
                                 : QStringList{QStringLiteral("Restova showed ") + builtInTitle(c.action) +
                                               QStringLiteral(" on %1 display(s)").arg(c.frames.size())});
    // Compares presence with expectation in both directions: the line must appear without displays
    // and must be absent otherwise. The next check works the same way for undecodable video.
    EXPECT_EQ(h.logLines.contains(QStringLiteral("Restova found no display to show ") + builtInTitle(c.action)),
              c.frames.isEmpty());
    EXPECT_EQ(h.logLines.contains(QStringLiteral(
                  "Restova cannot play intro.mov (the media module is not installed); showing the card instead")),
              c.media == Media::undecodableVideo);
}

// Custom actions are used where the package disappears after launch. In the row without displays,
// the video and endsAfterIntro values play no part, since they are read only in the loop over
// frames.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneDisplaysTest,
    ::testing::Values(
        DisplayCase{"oneDisplayVideo", {QRect(0, 0, 1920, 1080)}, stretch, Media::installedVideo, true, false},
        DisplayCase{"offsetDisplayCard",
                    {QRect(1440, 0, 1920, 1080)},
                    customA,
                    Media::packageGoneAfterLaunch,
                    false,
                    false},
        DisplayCase{"twoDisplaysDismissVideo",
                    {QRect(0, 0, 2560, 1440), QRect(2560, 0, 1920, 1080)},
                    water,
                    Media::installedDismissVideo,
                    true,
                    true},
        DisplayCase{"twoDisplaysCard",
                    {QRect(0, 0, 2560, 1440), QRect(2560, 0, 1920, 1080)},
                    customB,
                    Media::packageGoneAfterLaunch,
                    false,
                    false},
        DisplayCase{"twoDisplaysUndecodableVideo",
                    {QRect(0, 0, 2560, 1440), QRect(2560, 0, 1920, 1080)},
                    stretch,
                    Media::undecodableVideo,
                    false,
                    false},
        DisplayCase{"noDisplays", {}, fruit, Media::installedVideo, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SceneBookkeeping, cardOnAnOffsetDisplayIsCentredOnItsFrame) {
    // 1440 + 1920 / 2 - 420 / 2 = 2190 and 1080 / 2 - 340 / 2 = 370. Literal results are used so
    // that the formula in the display test is not checked only against itself.
    EXPECT_EQ(panelRect(QRect(1440, 0, 1920, 1080), QSize(420, 340)), QRect(2190, 370, 420, 340));
    EXPECT_EQ(panelRect(QRect(0, 0, 1920, 1080), QSize(1920, 1080)), QRect(0, 0, 1920, 1080));
}

TEST(SceneBookkeeping, hiddenOrUnknownActionLeavesTheSceneAlone) {
    ControllerHarness h(at("09:00:00"));
    // The last value marks fruit as hidden. customA is unknown here because no package is
    // installed for it.
    h.storePlans({{fruit, false, 90, std::nullopt, true}});
    h.launch();
    h.delegate->showScene(eyeMask);
    // The ID is kept because mode and panel events alone would not reveal that the scene had been
    // given a new identity.
    const auto id = h.delegate->scene.sceneID;
    // A copy of the list as it stands now; the original keeps growing with each panel event.
    const QStringList events = *h.scenes.events;
    h.delegate->showScene(fruit);
    h.delegate->showScene(customA);
    EXPECT_EQ(*h.scenes.events, events);
    EXPECT_EQ(h.delegate->scene.sceneID, id);
    EXPECT_EQ(h.delegate->scene.displayedMode, eyeMask);
    EXPECT_EQ(h.showLines().size(), 1);
}

// With two displays the event order shows that closing is done for the whole scene, not display by
// display in turn with opening.
TEST(SceneBookkeeping, replacingClosesEveryOldPanelBeforeTheNewOnesOpen) {
    ControllerHarness h(at("09:00:00"));
    h.scenes.displays = {ScreenInfo{QStringLiteral("a"), QRect(0, 0, 800, 600), 1.0},
                         ScreenInfo{QStringLiteral("b"), QRect(800, 0, 800, 600), 1.0}};
    h.launch();
    h.delegate->showScene(water);
    h.delegate->showScene(stretch);
    EXPECT_EQ(*h.scenes.events, (QStringList{"open water a", "open water b", "close water a", "close water b",
                                             "open stretch a", "open stretch b"}));
    // Looks at all four records, the two closed water panels and the two stretch panels still
    // open.
    for (const auto &record : h.scenes.opened) {
        EXPECT_FALSE(record->droppedOpen);
    }
}

TEST(SceneBookkeeping, onlyTheCurrentSceneAnswersItsDismissal) {
    ControllerHarness h(at("09:00:00"));
    h.scenes.displays = {ScreenInfo{QStringLiteral("a"), QRect(0, 0, 800, 600), 1.0},
                         ScreenInfo{QStringLiteral("b"), QRect(800, 0, 800, 600), 1.0}};
    h.launch();
    h.delegate->showScene(water);
    // Taken from the first water panel and called after eyeMask has replaced it, as a late
    // callback from an old view would be.
    const std::function<void()> oldDismiss = h.scenes.opened[0]->content.dismiss;
    h.delegate->showScene(eyeMask);
    oldDismiss();
    EXPECT_EQ(h.delegate->scene.panels.size(), 2u) << "an older scene's dismissal closed the new one";
    EXPECT_EQ(h.delegate->scene.displayedMode, eyeMask);

    // Records 2 and 3 belong to eyeMask. The first dismissal closes the scene on both displays;
    // the second finds it already closed, so each panel is closed once, not twice.
    h.scenes.opened[3]->content.dismiss(); // the second display's view ends first
    h.scenes.opened[2]->content.dismiss();
    EXPECT_TRUE(h.delegate->scene.panels.empty());
    EXPECT_EQ(h.scenes.opened[2]->closeCalls, 1);
    EXPECT_EQ(h.scenes.opened[3]->closeCalls, 1);

    // A late call of the closed scene's dismissal changes nothing.
    const QStringList eventsAfterClose = *h.scenes.events;
    // Compared only at the very end, so it covers the late dismissal, the fruit preview and the
    // destruction of the controller: none of them may write to the store.
    const int writesAfterClose = h.store->writes;
    h.scenes.opened[2]->content.dismiss();
    EXPECT_EQ(*h.scenes.events, eventsAfterClose);

    // The current scene's dismissal, called after the controller is gone, reaches nothing.
    h.delegate->showScene(fruit);
    ASSERT_EQ(h.scenes.opened.size(), 6u);
    // Keeps a copy of the callback that outlives the controller. Calling it after the reset must
    // not reach the destroyed object.
    const std::function<void()> lateDismiss = h.scenes.opened[5]->content.dismiss;
    h.delegate.reset();
    const QStringList eventsAtExit = *h.scenes.events;
    lateDismiss();
    EXPECT_EQ(*h.scenes.events, eventsAtExit);
    EXPECT_EQ(h.store->writes, writesAfterClose);
    // Neither destroying the controller nor the late dismissal calls close on the two fruit
    // panels.
    EXPECT_EQ(h.scenes.opened[4]->closeCalls, 0);
    EXPECT_EQ(h.scenes.opened[5]->closeCalls, 0);
}

// A full-display scene's panels are readied just before it fires; cards and blocked scenes are not.
struct PrepareCase {
    const char *name;
    Media media;
    bool paused;
    bool previewOnScreen;
    // Expected number of prepare calls by 09:06:00, a minute after the due time.
    int prepareCalls;
};

class PanelPreparationTest : public ::testing::TestWithParam<PrepareCase> {};

// customA is due at 09:05:00 and panels are readied when the due time is at most three seconds
// ahead. The ticks at 09:04:57, 09:04:58 and 09:04:59 make three calls; at 09:05:00 the scene
// itself opens.
TEST_P(PanelPreparationTest, fullDisplayPanelsAreReadiedInTheLastSecondsBeforeTheScene) {
    const PrepareCase &c = GetParam();
    ControllerHarness h(at("09:00:00"));
    const QString intro = installPackage(customA, "stay");
    h.launch();
    if (c.media == Media::packageGoneAfterLaunch) {
        // Removed after launch, so the action stays known but will show as a card, which needs no
        // full-display panels.
        ASSERT_TRUE(QDir(QFileInfo(intro).path()).removeRecursively());
    }
    ASSERT_TRUE(h.delegate->applyPlanEdit(customA, true, 5));
    ASSERT_EQ(clockText(*h.plan(customA).dueAt), clockText(at("09:05:00")));
    if (c.paused) {
        h.delegate->togglePause();
    }
    if (c.previewOnScreen) {
        // This preview is left open past 09:05:00; while it is on screen the schedule does not
        // fire, so there is nothing to ready either.
        h.delegate->showScene(eyeMask);
    }

    // Four seconds before the due time, one tick before the window opens.
    h.runUntil(at("09:04:56"));
    EXPECT_EQ(h.scenes.prepareCalls, 0) << "readied too early";
    h.runUntil(at("09:06:00"));
    EXPECT_EQ(h.scenes.prepareCalls, c.prepareCalls);
    // Ties preparation to showing: the blocked rows must not show customA, while the card row
    // shows it without any preparation.
    const bool fired = !c.paused && !c.previewOnScreen;
    EXPECT_EQ(h.shownModes().contains(customA.rawValue()), fired);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelPreparationTest,
    ::testing::Values(PrepareCase{"video", Media::installedVideo, false, false, 3},
                      PrepareCase{"cardNeedsNoDisplayPanels", Media::packageGoneAfterLaunch, false, false, 0},
                      PrepareCase{"paused", Media::installedVideo, true, false, 0},
                      PrepareCase{"previewHoldsTheSchedule", Media::installedVideo, false, true, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PanelPreparation, openingThePreviewSubmenuReadiesThePanelsAndNoOtherMenuDoes) {
    ControllerHarness h(at("09:00:00"));
    h.launch();
    h.tray->open();
    h.tray->openSubmenu(Submenu::visibility);
    h.tray->openSubmenu(Submenu::temporary);
    // The other two submenus are opened first, so a call caused by either would show up here and
    // not be mistaken for the preview submenu's.
    EXPECT_EQ(h.scenes.prepareCalls, 0);
    h.tray->openSubmenu(Submenu::preview);
    EXPECT_EQ(h.scenes.prepareCalls, 1);
}

TEST(PanelPreparation, actionDueWithinSeesOnlyTheNextEntryInTheWindow) {
    ScheduleState state;
    state.plans[water] = ReminderPlan{true, 30, at("09:01:00")};
    state.plans[fruit] = ReminderPlan{true, 30, at("09:00:02")};
    // Due earliest but switched off. If disabled plans counted, the row at 08:59:59 would give
    // stretch, two seconds ahead, instead of fruit.
    state.plans[stretch] = ReminderPlan{false, 30, at("09:00:01")};
    struct Case {
        const char *now;
        bool paused;
        std::optional<ActionID> expected;
    };
    const Case cases[] = {
        {"08:59:58", false, std::nullopt}, // 4 s ahead: outside the window
        {"08:59:59", false, fruit},        // the first entry, not the disabled plan
        {"09:00:01", false, fruit},
        {"09:00:02", false, std::nullopt}, // due now: the tick itself shows it
        {"08:59:59", true, std::nullopt},
    };
    for (const Case &c : cases) {
        state.isPaused = c.paused;
        // The window is three seconds with its far end included: at 08:59:59 fruit is exactly 3 s
        // ahead and found, at 08:59:58 it is 4 s ahead and not. An entry due now is left out.
        EXPECT_EQ(actionDueWithin(state, at(c.now), 3.0), c.expected) << c.now << (c.paused ? " paused" : "");
    }
}

// Crosses the two origins of a scene with three ways to end it, so that the recorded close time is
// shown to depend on the origin alone.
struct CloseSceneCase {
    const char *name;
    bool scheduled;
    // pause, menu close, or a preview replacing it
    const char *how;
};

class CloseSceneTest : public ::testing::TestWithParam<CloseSceneCase> {};

TEST_P(CloseSceneTest, onlyAScheduledSceneRecordsItsCloseTime) {
    const CloseSceneCase &c = GetParam();
    ControllerHarness h(at("09:00:00"));
    h.launch();
    ASSERT_TRUE(h.delegate->applyPlanEdit(water, true, 30));
    // Its due time is what closing a scheduled scene may push back.
    ASSERT_TRUE(h.delegate->applyPlanEdit(stretch, true, 45)); // 09:45
    if (c.scheduled) {
        h.runUntil(at("09:30:00"));
        ASSERT_TRUE(h.schedule().displayingScheduledReminder);
    } else {
        // The preview opens before water's due time of 09:30:00 and stays on screen past it, so no
        // scheduled scene appears before the close at 09:38:00.
        h.runUntil(at("09:20:00"));
        h.delegate->showScene(fruit);
    }
    const auto lastBefore = h.schedule().lastShownAt;
    h.runUntil(at("09:38:00"));
    // Taken just before the close, so that saves made by the earlier edits and by the firing
    // reminder are not counted.
    const int saves = h.store->syncs;

    const QString how = QString::fromLatin1(c.how);
    if (how == QLatin1String("pause")) {
        h.delegate->togglePause();
    } else if (how == QLatin1String("menu")) {
        h.delegate->closeCurrentScene();
    } else {
        h.delegate->showScene(eyeMask);
    }

    // Replacing a scene leaves a new one on screen, while the other two ways leave none. Panels,
    // ID and mode must agree on that.
    const bool previewUp = how == QLatin1String("preview");
    EXPECT_EQ(h.delegate->scene.panels.empty(), !previewUp);
    EXPECT_EQ(h.delegate->scene.sceneID.has_value(), previewUp);
    EXPECT_EQ(h.delegate->scene.displayedMode.has_value(), previewUp);
    // Must be cleared in the replacing case as well, or closing the preview later would be
    // recorded as the close of a reminder.
    EXPECT_FALSE(h.schedule().displayingScheduledReminder);
    if (c.scheduled) {
        EXPECT_EQ(h.schedule().lastShownAt, at("09:38:00"));
        // Ten minutes are kept after a scheduled scene closes: closed at 09:38:00, stretch moves
        // from 09:45:00 to 09:48:00.
        EXPECT_EQ(h.plan(stretch).dueAt, at("09:48:00"));
        // At least one save, not exactly one, since pausing is itself a change that is stored.
        EXPECT_GE(h.store->syncs, saves + 1);
    } else {
        EXPECT_EQ(h.schedule().lastShownAt, lastBefore);
        // A preview's close saves nothing. The single save in the pause row belongs to the pause.
        EXPECT_EQ(h.store->syncs, saves + (how == QLatin1String("pause") ? 1 : 0));
    }
    EXPECT_EQ(storedDifference(h.schedule()), QString());
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseSceneTest,
                         ::testing::Values(CloseSceneCase{"scheduledByPause", true, "pause"},
                                           CloseSceneCase{"scheduledByMenu", true, "menu"},
                                           CloseSceneCase{"scheduledReplacedByPreview", true, "preview"},
                                           CloseSceneCase{"previewByPause", false, "pause"},
                                           CloseSceneCase{"previewByMenu", false, "menu"},
                                           CloseSceneCase{"previewReplacedByPreview", false, "preview"}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The store is written only when something changed.

struct IdleCase {
    const char *name;
    std::function<void(ControllerHarness &)> setUp;
};

class IdleTickTest : public ::testing::TestWithParam<IdleCase> {};

// Stretch is due at 11:00 and fruit at 12:00, while the run ends before 09:50 in each row, so no
// reminder fires and any write would come from the ticks alone.
TEST_P(IdleTickTest, idleTicksNeverWriteTheStore) {
    ControllerHarness h(at("09:00:00"));
    h.launch();
    ASSERT_TRUE(h.delegate->applyPlanEdit(stretch, true, 120)); // 11:00
    h.delegate->scheduleOneTimeReminder(fruit, 3 * 3600);       // 12:00
    GetParam().setUp(h);
    // Read after the row's own setup, which may store changes of its own.
    const int syncs = h.store->syncs;
    const int writes = h.store->writes;
    // The file's modification time backs up the counters: it would also reveal a write that did
    // not pass through the counted store.
    const QDateTime modified = QFileInfo(QSettingsStore::standardPath()).lastModified();
    h.run(45 * 60);
    EXPECT_EQ(h.store->syncs, syncs);
    EXPECT_EQ(h.store->writes, writes);
    EXPECT_EQ(QFileInfo(QSettingsStore::standardPath()).lastModified(), modified);
}

INSTANTIATE_TEST_SUITE_P(Cases, IdleTickTest,
                         ::testing::Values(IdleCase{"running", [](ControllerHarness &) {}},
                                           IdleCase{"paused", [](ControllerHarness &h) { h.delegate->togglePause(); }},
                                           IdleCase{"previewOnScreen",
                                                    [](ControllerHarness &h) { h.delegate->showScene(water); }},
                                           IdleCase{"scheduledSceneOnScreen",
                                                    [](ControllerHarness &h) {
                                                        h.delegate->scheduleWaterOneMinute();
                                                        // One second past the minute, so the reminder has
                                                        // fired and its scene is on screen when the idle run
                                                        // begins.
                                                        h.run(61);
                                                        // A failed assertion here leaves only this function;
                                                        // the rest of the test still runs.
                                                        ASSERT_TRUE(h.schedule().displayingScheduledReminder);
                                                    }},
                                           IdleCase{"nothingEnabled",
                                                    [](ControllerHarness &h) {
                                                        // Undoes both entries of the common preparation,
                                                        // leaving a schedule with nothing ahead.
                                                        h.delegate->applyPlanEdit(stretch, false, 120);
                                                        h.delegate->clearTemporaryReminders();
                                                    }}),
                         [](const auto &info) { return std::string(info.param.name); });

// Firing changes the due time and the display state, and closing changes the close time. Each must
// reach the store in a single save, so the count is exact here.
TEST(IdleTick, aFiringReminderSavesOnceAndItsCloseOnceMore) {
    ControllerHarness h(at("09:00:00"));
    h.launch();
    ASSERT_TRUE(h.delegate->applyPlanEdit(water, true, 5));
    const int syncs = h.store->syncs;
    h.runUntil(at("09:05:00"));
    EXPECT_EQ(h.store->syncs, syncs + 1);
    EXPECT_EQ(h.shownModes(), QStringList{QStringLiteral("water")});
    h.delegate->closeCurrentScene();
    EXPECT_EQ(h.store->syncs, syncs + 2);
    EXPECT_EQ(storedDifference(h.schedule()), QString());
}

} // namespace
