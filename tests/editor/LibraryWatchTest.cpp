/*
 * Exercises how a change in the action library folder reaches a running controller, first as a
 * plain comparison of manifest tables, then with the built restova-pack program writing to the
 * same library as the harness. Each run is asynchronous: the test starts the pack program, then
 * waits in the event loop until the schedule, the window content or the request for playback
 * copies shows the change. The library belongs to the harness's temporary home, so the harness has
 * to exist before runPack is called.
 */
#include "catalogue/Localization.h"
#include "packages/ActionLibrary.h"
#include "packages/LibraryWatch.h"
#include "packages/PackageFixtures.h"
#include "packages/PlaybackCopies.h"
#include "platform/PlaybackCopyKey.h"
#include "schedule/ControllerHarness.h"
#include "support/fakes/FakePlanWindowHost.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const ActionID first = *ActionID::fromRawValue(firstCustom);

// Blocks until restova-pack has exited, for up to 60 seconds, and shows its error output when the
// exit code is not 0. An ASSERT here ends only this function, not the test that called it.
void runPack(const QStringList &arguments) {
    QProcess pack;
    pack.start(builtProgram(QStringLiteral("restova-pack")), arguments);
    ASSERT_TRUE(pack.waitForFinished(60000));
    ASSERT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().toStdString();
}

TEST(LibraryChanges, TellsNewChangedAndRemovedActions) {
    ActionPackageManifest water;
    water.actionID = ActionID::water();
    water.introFile = QStringLiteral("intro.mov");
    ActionPackageManifest custom = water;
    custom.actionID = first;
    custom.names = ActionNames{QStringLiteral("测试"), QStringLiteral("Test")};
    ActionPackageManifest renamed = custom;
    renamed.names = ActionNames{QStringLiteral("测试"), QStringLiteral("Renamed")};

    const ManifestTable empty;
    const ManifestTable both{{ActionID::water(), water}, {first, custom}};
    // Against an empty table both actions count as new, so two are reported.
    EXPECT_EQ(libraryChanges(empty, both).installed.size(), 2);
    EXPECT_TRUE(libraryChanges(both, both).isEmpty());
    // A changed manifest is listed under installed, with nothing under removed. Water is equal in
    // both tables and so is not reported.
    const LibraryChanges rename = libraryChanges(both, ManifestTable{{ActionID::water(), water}, {first, renamed}});
    EXPECT_EQ(rename.installed, QList<ActionID>{first});
    EXPECT_TRUE(rename.removed.isEmpty());
    const LibraryChanges removal = libraryChanges(both, ManifestTable{{first, custom}});
    EXPECT_TRUE(removal.installed.isEmpty());
    EXPECT_EQ(removal.removed, QList<ActionID>{ActionID::water()});
}

// The real restova-pack installs into the same library while a controller runs.
TEST(LibraryWatch, PackagesInstalledAndRemovedByAnotherProgramReachTheMenus) {
    ASSERT_TRUE(installTranslations(QStringLiteral("en")));
    ControllerHarness harness{at("10:00:00")};
    FakePlanWindowHost window;
    // The services are filled in by launch(), so this has to be assigned before it.
    harness.configure = [&](PlatformServices &services) { services.planWindow = &window; };
    const QString sources = harness.home.path() + QStringLiteral("/sources");
    const QString directory =
        makePackage(sources, firstCustom + QStringLiteral(".buddyaction"), customManifest(firstCustom, "Squats"));
    // The library folder does not exist yet: the first install creates it.
    ASSERT_FALSE(QDir(libraryFolder()).exists());
    harness.launch();
    harness.delegate->openReminderPlans();

    runPack({QStringLiteral("install"), directory});
    QElapsedTimer noticed;
    // Started after the pack program has exited, so the printed figure covers the time to notice
    // the change and not the installation.
    noticed.start();
    // qWaitFor keeps the event loop turning while it polls, which lets the controller in this
    // process react.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.schedule().modes.contains(first); }, 10000));
    std::cout << "[ figure ] install noticed after " << noticed.elapsed() << " ms\n";
    // A newly found action starts switched off, at 30 minutes, with no due time.
    EXPECT_EQ(harness.plan(first), (ReminderPlan{false, 30, std::nullopt}));
    EXPECT_EQ(window.content->modes, harness.schedule().modes);
    EXPECT_EQ(window.content->title(first), QStringLiteral("Squats"));
    EXPECT_EQ(storedDifference(harness.schedule()), QString());
    // Switched on at 60 minutes, the plan differs from the default of off and 30, so the later
    // comparisons can tell a kept plan from a new one.
    ASSERT_TRUE(harness.delegate->applyPlanEdit(first, true, 60));
    const ReminderPlan enabled = harness.plan(first);

    // A new version replaces the installed one: new title, same plan.
    writeManifest(directory, customManifest(firstCustom, "Deep squats"));
    runPack({QStringLiteral("install"), directory});
    // The action is in the lists before and after this install, so the new title is the thing to
    // wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.content->title(first) == QLatin1String("Deep squats"); }, 10000));
    EXPECT_EQ(harness.plan(first), enabled);

    // Removed by hand: gone from the lists, its plan kept for the next install.
    const int writes = harness.store->writes;
    ASSERT_TRUE(QDir(libraryFolder() + QLatin1Char('/') + packageName(first)).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.schedule().modes.contains(first); }, 10000));
    EXPECT_FALSE(window.content->modes.contains(first));
    EXPECT_EQ(harness.plan(first), enabled);
    // Noticing the removal must not write to the store; the plan saved earlier is still the last
    // one in it.
    EXPECT_EQ(harness.store->writes, writes);
    EXPECT_EQ(readStoredSchedule().plans->last().mode, first);

    runPack({QStringLiteral("install"), directory});
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.schedule().modes.contains(first); }, 10000));
    EXPECT_EQ(harness.plan(first), enabled);
    removeTranslations();
}

// A ProRes package installed by restova-pack while the program runs gets its quicker playback copy then, not only at
// the next start; removing a package asks for none.
TEST(LibraryWatch, APackageInstalledByAnotherProgramGetsItsPlaybackCopyWhileTheProgramRuns) {
    ControllerHarness harness{at("10:00:00")};
    QList<ActionID> asked;
    QList<QFuture<void>> passes;
    harness.configure = [&](PlatformServices &services) {
        // Records which actions were asked for, then starts the real background work and keeps its
        // future so that the test can wait for it.
        services.preparePlaybackCopies = [&](const QList<ActionID> &actions) {
            asked += actions;
            passes << preparePlaybackCopiesInBackground(libraryFolder(), actions);
        };
    };
    FixtureVideo prores;
    prores.codec = FixtureCodec::prores4444;
    const QString directory =
        makePackage(harness.home.path() + QStringLiteral("/sources"), firstCustom + QStringLiteral(".buddyaction"),
                    customManifest(firstCustom, "Squats"), prores);
    harness.launch();

    runPack({QStringLiteral("install"), directory});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !passes.isEmpty(); }, 10000));
    EXPECT_EQ(asked, QList<ActionID>{first});
    // The copy is written in the background, so its file can be checked only after this.
    passes.front().waitForFinished();
    const std::optional<QString> intro =
        playbackCopyStem(libraryFolder() + QLatin1Char('/') + packageName(first) + QStringLiteral("/intro.mov"));
    ASSERT_TRUE(intro);
    EXPECT_GT(QFileInfo(playbackCopyFile(*intro)).size(), 0) << "no copy in " << playbackCopyFolder().toStdString();

    ASSERT_TRUE(QDir(libraryFolder() + QLatin1Char('/') + packageName(first)).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.schedule().modes.contains(first); }, 10000));
    // A request made for the removal would have appended to this list; it still holds the single
    // entry from the install.
    EXPECT_EQ(asked, QList<ActionID>{first});
    // No pass may still be working in the library when the harness and its temporary home go out
    // of scope.
    for (QFuture<void> &pass : passes) {
        pass.waitForFinished();
    }
}

} // namespace
