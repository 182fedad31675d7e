// Every ending and every missed reason, from real scenes of a real controller on the fake clock,
// recorded in a real SQLite file.
#include "catalogue/Localization.h"
#include "history/HistoryRecorder.h"
#include "support/fakes/FakePresence.h"
#include "schedule/ControllerHarness.h"
#include "schedule/OneTimeReminders.h"
#include "storage/SqliteHistoryStore.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// A controller that records into a store of its own under the test's HOME.
struct RecordingHarness {
    // The store is opened when the controller is launched, not here. That is what lets a case call
    // kill() and then launch() again: the second launch makes a new store from what is on disk.
    // The lambda holds `this`, so the harness has to stay where it was built.
    explicit RecordingHarness(Instant start) : h(start) {
        h.configure = [this](PlatformServices &services) {
            store = std::make_unique<SqliteHistoryStore>(SqliteHistoryStore::defaultPath(), h.clock);
            store->open();
            services.history = store.get();
            services.presence = &presence;
        };
    }
    // The controller uses the store and the presence through plain pointers, so it has to go
    // first. Left to themselves, members are destroyed in reverse order of declaration, which
    // would take the store and the presence away before the controller.
    ~RecordingHarness() {
        h.delegate.reset();
        store.reset();
    }
    // Needs a launch before it, since that creates the store. Waiting for the writes keeps a
    // record made a moment ago from being missed.
    QList<ReminderRecord> records() {
        store->waitForWrites();
        return store->records(0, 2e9);
    }
    // The process is killed: nothing runs at the end, the next start finds what was written.
    void kill() {
        // Unlike the restovaQuit case, this never calls applicationWillTerminate, so a reminder on
        // screen is left in the file without an ending.
        h.delegate.reset();
        store.reset();
    }
    ControllerHarness h;
    FakePresence presence;
    std::unique_ptr<SqliteHistoryStore> store;
};

// Has to come before launch, because it stores the plan the start will read. The harnesses here
// start at 09:00, so the default is due half an hour into the run and "08:00:00" is already an
// hour late.
void waterPlanDue(RecordingHarness &r, const char *due = "09:30:00") {
    r.h.storePlans({StoredPlan{ActionID::water(), true, 30, at(due)}});
}

// Shows the water reminder at 09:30 as the tick does.
void showWater(RecordingHarness &r) {
    // A failed ASSERT leaves this helper but not its caller, which then goes on without a scene.
    r.h.runUntil(at("09:30:00"));
    ASSERT_EQ(r.h.scenes.openCount(), 1);
    ASSERT_TRUE(r.h.schedule().displayingScheduledReminder);
}

// The result is dereferenced at once, so the text has to stay one that fromRawValue accepts.
const ActionID dismissAction = *ActionID::fromRawValue(QStringLiteral("custom-1b4e28ba-2fa1-11d2-883f-0016d3cca427"));

// An installed package whose video ends the scene by itself; nothing here decodes it.
void installDismissPackage() {
    installPackage(dismissAction, "dismiss", QJsonObject{{"zh", "自己走, \"好\""}, {"en", "Goes, \"by itself\""}});
}

// One way for a reminder to end. The act function does all the work, from storing plans to the
// last click, and the test then looks at the first record it left behind.
struct EndingCase {
    const char *name;
    ReminderEnding ending;
    // Stores what the start finds, launches, and brings the scene to its end.
    std::function<void(RecordingHarness &)> act;
    // Compared in every case, so the default also checks that a reminder which was shown carries
    // no miss reason.
    std::optional<MissReason> reason = std::nullopt;
    ActionID action = ActionID::water();
};

class EveryEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EveryEnding, isRecordedWithItsStoredName) {
    const EndingCase &c = GetParam();
    RecordingHarness r(at("09:00:00"));
    c.act(r);
    const QList<ReminderRecord> records = r.records();
    ASSERT_FALSE(records.isEmpty());
    // A case may leave more than one record: in replacedByTheNextReminder the fruit reminder
    // follows, and the water one, being older, is the one checked.
    const ReminderRecord &record = records.first();
    // An ending that is still unset fails the comparison; value_or just gives the message
    // something to print.
    EXPECT_EQ(record.ending, c.ending) << endingName(record.ending.value_or(ReminderEnding::missed)).toStdString();
    EXPECT_EQ(record.action, c.action);
    EXPECT_EQ(record.missReason, c.reason);
    // A missed reminder never reached the screen, so it has no shown time. All other cases must
    // show a stored plan through showWater, which is why 09:30 can serve as both the due and the
    // shown time.
    if (c.ending == ReminderEnding::missed) {
        EXPECT_FALSE(record.shownAt);
    } else {
        EXPECT_EQ(record.shownAt, at("09:30:00"));
        EXPECT_EQ(record.dueAt, at("09:30:00"));
        EXPECT_EQ(record.source, ReminderSource::plan);
        // After a kill nobody saw the reminder end, so the record gets an ending but no time for
        // it.
        EXPECT_EQ(record.endedAt.has_value(), c.ending != ReminderEnding::interrupted);
    }
    EXPECT_EQ(endingFromName(endingName(c.ending)), c.ending);
}

const EndingCase endingCases[] = {
        EndingCase{"closedFromTheMenu", ReminderEnding::closed,
                   [](RecordingHarness &r) {
                       waterPlanDue(r);
                       r.h.launch();
                       showWater(r);
                       r.h.run(20);
                       r.h.tray->choose(MenuCommand::closeCurrentScene);
                   }},
        EndingCase{"confirmedOnTheCard", ReminderEnding::confirmed,
                   [](RecordingHarness &r) {
                       waterPlanDue(r);
                       r.h.launch();
                       // Marking the intro video as unplayable makes the scene fall back to the
                       // card. It has to happen before the reminder is shown, and the ASSERT below
                       // makes sure the card is really what opened.
                       if (const auto intro = introVideoURL(ActionID::water(), libraryFolder())) {
                           r.h.scenes.unplayableVideos.insert(*intro, QStringLiteral("the card, for this case"));
                       }
                       showWater(r);
                       ASSERT_FALSE(r.h.scenes.last().content.videoPath);
                       r.h.scenes.last().content.dismiss();
                   }},
        EndingCase{"endedByItself", ReminderEnding::endedByItself,
                   [](RecordingHarness &r) {
                       // The package goes in before the start that reads a plan for its action.
                       // The dismiss() call further down plays the part of the video reaching its
                       // end: the same call on a card counts as confirmed, on this video as
                       // endedByItself.
                       installDismissPackage();
                       r.h.storePlans({StoredPlan{dismissAction, true, 30, at("09:30:00")}});
                       r.h.launch();
                       showWater(r);
                       ASSERT_TRUE(r.h.scenes.last().content.videoPath);
                       r.h.scenes.last().content.dismiss();
                   },
                   std::nullopt, dismissAction},
        EndingCase{"replacedByTheNextReminder", ReminderEnding::replaced,
                   [](RecordingHarness &r) {
                       // The water scene is left open on purpose. The fruit plan comes fifteen
                       // minutes later, beyond the ten minutes kept between reminders, so it takes
                       // the screen at 09:45 and ends the water reminder.
                       r.h.storePlans({StoredPlan{ActionID::water(), true, 30, at("09:30:00")},
                                       StoredPlan{ActionID::fruit(), true, 60, at("09:45:00")}});
                       r.h.launch();
                       showWater(r);
                       r.h.runUntil(at("09:46:00"));
                       ASSERT_EQ(r.h.shownModes(), (QStringList{"water", "fruit"}));
                   }},
        EndingCase{"putOffWithLater", ReminderEnding::later,
                   [](RecordingHarness &r) {
                       waterPlanDue(r);
                       r.h.launch();
                       showWater(r);
                       r.h.tray->choose(MenuCommand::putOffReminder);
                   }},
        EndingCase{"paused", ReminderEnding::paused,
                   [](RecordingHarness &r) {
                       waterPlanDue(r);
                       r.h.launch();
                       showWater(r);
                       r.h.tray->choose(MenuCommand::togglePause);
                   }},
        EndingCase{"actionHidden", ReminderEnding::hidden,
                   [](RecordingHarness &r) {
                       waterPlanDue(r);
                       r.h.launch();
                       showWater(r);
                       r.h.tray->choose(MenuCommand::toggleVisibility, QStringLiteral("water"));
                   }},
        EndingCase{"restovaQuit", ReminderEnding::quit,
                   [](RecordingHarness &r) {
                       waterPlanDue(r);
                       r.h.launch();
                       showWater(r);
                       r.h.tray->choose(MenuCommand::quit);
                       // Called directly, as the step that follows choosing Quit; the store is
                       // still open afterwards, so the record can be read.
                       r.h.delegate->applicationWillTerminate();
                   }},
        EndingCase{"interruptedByAKill", ReminderEnding::interrupted,
                   [](RecordingHarness &r) {
                       waterPlanDue(r);
                       r.h.launch();
                       showWater(r);
                       // The second launch is what names the ending: it finds the record left open
                       // by the kill and marks it interrupted.
                       r.kill();
                       r.h.launch();
                   }},
        EndingCase{"missedWhileNotRunning", ReminderEnding::missed,
                   [](RecordingHarness &r) {
                       // Due an hour before the harness starts, so launching is enough to record
                       // the miss.
                       waterPlanDue(r, "08:00:00");
                       r.h.launch();
                   },
                   MissReason::notRunning},
        EndingCase{"missedWhileAsleep", ReminderEnding::missed,
                   [](RecordingHarness &r) {
                       waterPlanDue(r);
                       r.h.launch();
                       r.h.sleepUntil(at("12:00:00"));
                   },
                   MissReason::asleep},
        EndingCase{"missedWhileAway", ReminderEnding::missed,
                   [](RecordingHarness &r) {
                       waterPlanDue(r);
                       r.h.launch();
                       // The user is away from 09:00 to 10:00, and the plan falls due in between.
                       // The two seconds after the return give the controller ticks in which to
                       // settle it.
                       r.presence.set(PresenceState{.idle = true});
                       r.h.runUntil(at("10:00:00"));
                       r.presence.set(PresenceState{});
                       r.h.run(2);
                   },
                   MissReason::away},
        EndingCase{"missedAfterBeingHeldTooLong", ReminderEnding::missed,
                   [](RecordingHarness &r) {
                       waterPlanDue(r);
                       r.h.launch();
                       r.presence.set(PresenceState{.doNotDisturb = true});
                       // Held from 09:30 to 11:40, two hours and ten minutes, which is too long to
                       // show it still. In HistoryHold a wait of about twenty minutes ends with
                       // the reminder on screen.
                       r.h.runUntil(at("11:40:00"));
                       r.presence.set(PresenceState{});
                       r.h.run(60);
                   },
                   MissReason::heldTooLong},
        EndingCase{"missedDuringAPreview", ReminderEnding::missed,
                   [](RecordingHarness &r) {
                       waterPlanDue(r);
                       r.h.launch();
                       // The preview opens a minute before the due time and stays until three
                       // minutes after it, so the reminder falls due while the preview has the
                       // screen.
                       r.h.runUntil(at("09:29:00"));
                       r.h.tray->choose(MenuCommand::previewAction, QStringLiteral("fruit"));
                       r.h.runUntil(at("09:33:00"));
                       r.h.tray->choose(MenuCommand::closeCurrentScene);
                       r.h.run(2);
                   },
                   MissReason::preview},
        EndingCase{"missedWhilePaused", ReminderEnding::missed,
                   [](RecordingHarness &r) {
                       r.h.launch();
                       // 1500 seconds from 09:00 is 09:25, well inside the pause that lasts until
                       // 10:00. No plan is stored, so the one-time fruit reminder is the one
                       // recorded.
                       r.h.delegate->scheduleOneTimeReminder(ActionID::fruit(), 1500);
                       r.h.tray->choose(MenuCommand::togglePause);
                       r.h.runUntil(at("10:00:00"));
                       r.h.tray->choose(MenuCommand::togglePause);
                   },
                   MissReason::paused, ActionID::fruit()}};

// The case names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(History, EveryEnding, ::testing::ValuesIn(endingCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every stored name is distinct and reads back as its ending, so the export never says two things at once.
TEST(HistoryVocabulary, namesAreFixedEnglishWordsThatReadBack) {
    // Listed in the order of allEndings(), so an ending that is added, removed, renamed or moved
    // fails the comparison. These names are stored in files, and a changed one would no longer
    // read back.
    const QStringList expected{"closed", "confirmed", "endedByItself", "replaced", "later",
                               "paused", "hidden",    "quit",          "interrupted", "missed"};
    QStringList names;
    for (ReminderEnding ending : allEndings()) {
        names << endingName(ending);
        EXPECT_EQ(endingFromName(endingName(ending)), ending);
    }
    EXPECT_EQ(names, expected);
    // Names are matched by exact case.
    EXPECT_FALSE(endingFromName(QStringLiteral("Closed")));
    for (MissReason reason : allMissReasons()) {
        EXPECT_EQ(missReasonFromName(missReasonName(reason)), reason);
    }
}

// "Later" closes the scene, records it, and the same action comes back ten minutes on as an
// ordinary one-time reminder that survives a restart.
TEST(HistoryLater, putsTheReminderBackTenMinutesOnAndItSurvivesARestart) {
    RecordingHarness r(at("09:00:00"));
    waterPlanDue(r);
    r.h.launch();
    EXPECT_FALSE(r.h.tray->enabled.value(MenuSlot::later));
    showWater(r);
    EXPECT_TRUE(r.h.tray->enabled.value(MenuSlot::later));
    // Half a minute on screen makes the choice fall at 09:30:30, and ten minutes counted from
    // there, not from the due time, give 09:40:30.
    r.h.run(30);
    r.h.tray->choose(MenuCommand::putOffReminder);
    EXPECT_EQ(r.h.scenes.openCount(), 0);
    EXPECT_FALSE(r.h.tray->enabled.value(MenuSlot::later));
    ASSERT_EQ(r.h.schedule().oneTimeReminders.size(), 1);
    EXPECT_EQ(r.h.schedule().oneTimeReminders.first().mode, ActionID::water());
    EXPECT_EQ(r.h.schedule().oneTimeReminders.first().dueAt, at("09:40:30"));
    EXPECT_EQ(r.h.tray->titles.value(MenuSlot::temporaryRoot),
              localizedText(QStringLiteral("schedule.temporaryCount"), {1}));
    r.h.restart();
    // The list of shown modes carries on across the restart, so a single water here means nothing
    // new has opened one second before the due time.
    r.h.runUntil(at("09:40:29"));
    EXPECT_EQ(r.h.shownModes(), QStringList{"water"});
    r.h.runUntil(at("09:40:31"));
    EXPECT_EQ(r.h.shownModes(), (QStringList{"water", "water"}));
    r.h.tray->choose(MenuCommand::closeCurrentScene);
    const QList<ReminderRecord> records = r.records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].ending, ReminderEnding::later);
    // The source shows that the second water came from the put-off reminder and not from the plan,
    // which has the same action.
    EXPECT_EQ(records[1].source, ReminderSource::oneTime);
    EXPECT_EQ(records[1].ending, ReminderEnding::closed);
}

// Without a reminder on screen (nothing, or a preview) "Later" does nothing.
TEST(HistoryLater, leavesAPreviewAlone) {
    RecordingHarness r(at("09:00:00"));
    r.h.launch();
    r.h.tray->choose(MenuCommand::previewAction, QStringLiteral("fruit"));
    r.h.tray->choose(MenuCommand::putOffReminder);
    EXPECT_EQ(r.h.scenes.openCount(), 1);
    EXPECT_TRUE(r.h.schedule().oneTimeReminders.isEmpty());
    r.h.tray->choose(MenuCommand::closeCurrentScene);
    EXPECT_TRUE(r.records().isEmpty()) << "previews are not reminders";
}

// A reminder held while the user was busy is recorded with how long and why.
TEST(HistoryHold, recordsHowLongAndWhyAReminderWasHeld) {
    RecordingHarness r(at("09:00:00"));
    waterPlanDue(r);
    r.h.launch();
    r.presence.set(PresenceState{.fullScreen = true});
    r.h.runUntil(at("09:50:00"));
    r.presence.set(PresenceState{});
    // The user is free at 09:50, but the reminder follows about half a minute later, so the run
    // has to go past that. Held from 09:30:00 to about 09:50:30, it gives the 1230 seconds
    // expected below, and the due time stays at 09:30.
    r.h.runUntil(at("09:51:00"));
    ASSERT_EQ(r.h.shownModes(), QStringList{"water"});
    r.h.tray->choose(MenuCommand::closeCurrentScene);
    const QList<ReminderRecord> records = r.records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].dueAt, at("09:30:00"));
    EXPECT_EQ(records[0].heldReason, HeldReason::busy);
    EXPECT_NEAR(records[0].heldSeconds, 20 * 60 + 30, 2);
}

// "Keep a history" off: nothing new is written; on again, recording goes on.
TEST(HistoryKeep, offRecordsNothingNew) {
    RecordingHarness r(at("09:00:00"));
    waterPlanDue(r);
    r.h.launch();
    EXPECT_TRUE(r.h.delegate->history.keeping());
    // Switched off before the reminder is shown, so neither its appearance nor its closing may
    // leave a record.
    r.h.delegate->history.setKeeping(false);
    showWater(r);
    r.h.tray->choose(MenuCommand::closeCurrentScene);
    EXPECT_TRUE(r.records().isEmpty());
    r.h.restart();
    EXPECT_FALSE(r.h.delegate->history.keeping()) << "the setting is stored";
}

} // namespace
