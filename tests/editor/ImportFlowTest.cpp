/*
 * Runs the import of an action package from the chosen directory to the closing alert, with a real
 * controller and library folder but a fake chooser, alerts, progress indicator and plan window. A
 * test stores any plans it needs, launches the harness, sets the chooser's answer and starts the
 * import. The install ends asynchronously, so the test waits for a new alert before it reads the
 * schedule, the library folder or the store's write count. Two tests put in an installer whose
 * futures they finish themselves, which gives them control over how long installs last and in
 * which order they end.
 */
#include "catalogue/Localization.h"
#include "packages/ActionLibrary.h"
#include "packages/PackageFixtures.h"
#include "schedule/ControllerHarness.h"
#include "support/fakes/FakeDialogs.h"
#include "support/fakes/FakePlanWindowHost.h"
#include "support/fakes/FakeStatusTray.h"

#include <QPromise>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The names give the expected order in the schedule: first comes before second whichever was
// imported earlier. Both are dereferenced unchecked, so the fixture ids must be valid raw values.
const ActionID first = *ActionID::fromRawValue(firstCustom);
const ActionID second = *ActionID::fromRawValue(secondCustom);

// A real controller, the real library folder of a fresh HOME, packages made with FFmpeg, and a
// fake chooser and alerts.
class Import : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installTranslations(QStringLiteral("en")));
        // Only registers the wiring; the harness runs it later. It reads install at that moment,
        // so a test that wants its own installer must assign it before harness.launch().
        harness.configure = [this](PlatformServices &services) {
            services.planWindow = &window;
            services.directoryChooser = &chooser;
            services.importAlerts = &alerts;
            services.progress = &progress;
            // Left empty, the function changes nothing and the services keep the installer they
            // came with.
            if (install) {
                services.installPackage = install;
            }
        };
        sources = harness.home.path() + QStringLiteral("/sources");
        QDir().mkpath(sources);
    }
    void TearDown() override { removeTranslations(); }

    // Chooses the directory, imports it and waits until its alert was shown.
    void importDirectory(const std::optional<QString> &directory) {
        chooser.answer = directory;
        // Counted before the import starts, so the wait below is for a new alert and the helper
        // can be called repeatedly in one test.
        const qsizetype alertsBefore = alerts.shown.size();
        harness.delegate->importActionPackage();
        // No directory stands for a cancelled chooser. No alert follows then, so there is nothing
        // to wait for.
        if (directory) {
            // A failed ASSERT leaves only this helper; the calling test runs on.
            ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.shown.size() > alertsBefore; }, 30000));
        }
    }
    // The default name belongs to firstCustom whatever the manifest says, so a package for another
    // action needs its own name. Calls with the default name share one path within a test.
    QString package(const QJsonObject &manifest, const FixtureVideo &intro = {},
                    const QString &name = firstCustom + QStringLiteral(".buddyaction")) {
        return makePackage(sources, name, manifest, intro);
    }
    QStringList libraryEntries() const {
        // Hidden entries are listed too, so a staging folder left under a dotted name would show
        // up. A library folder that does not exist gives an empty list.
        return QDir(libraryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    ControllerHarness harness{at("10:00:00")};
    FakePlanWindowHost window;
    FakeDirectoryChooser chooser;
    FakeAlerts alerts;
    FakeProgressIndicator progress;
    std::function<QFuture<InstallResult>(const QString &, const QString &)> install;
    QString sources;
};

TEST_F(Import, CancellingChangesNothing) {
    harness.launch();
    // Taken after launch, so writes made while starting do not count as the import's.
    const int writes = harness.store->writes;
    importDirectory(std::nullopt);
    // Gives the event loop time to deliver an alert or a write that should not come; checking at
    // once could miss it.
    QTest::qWait(50);
    EXPECT_EQ(chooser.messages, QStringList{localizedText(QStringLiteral("package.select"))});
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(harness.store->writes, writes);
    EXPECT_EQ(harness.delegate->importsRunning(), 0);
    // A cancelled import does not even create the library folder.
    EXPECT_FALSE(QDir(libraryFolder()).exists());
}

TEST_F(Import, ACustomPackageJoinsItsSortedPlaceWithADisabledPlan) {
    // The package that sorts last is imported first, so a list that merely appended new actions
    // would fail the order check below.
    makePackage(sources, secondCustom + QStringLiteral(".buddyaction"),
                customManifest(secondCustom, QStringLiteral("Zebra walk"), QStringLiteral("斑马")));
    harness.launch();
    // The editor is opened before the imports so that its rebuilding can be checked afterwards.
    harness.delegate->openReminderPlans();
    chooser.answer = sources + QLatin1Char('/') + secondCustom + QStringLiteral(".buddyaction");
    // This import goes through the tray's menu command instead of the delegate, so the menu's
    // route is covered as well; the waiting that importDirectory does is therefore repeated here.
    harness.tray->choose(MenuCommand::importActionPackage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.shown.isEmpty(); }, 30000));
    importDirectory(package(customManifest(firstCustom, QStringLiteral("Arm circles"), QStringLiteral("绕臂"))));

    EXPECT_EQ(harness.schedule().modes, (builtInActions() + QList<ActionID>{first, second}));
    // A new action arrives switched off, with an interval of 30 and no due time.
    EXPECT_EQ(harness.plan(first), (ReminderPlan{false, 30, std::nullopt}));
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown.last().style, Alerts::Style::informational);
    EXPECT_EQ(alerts.shown.last().message, QStringLiteral("Imported “Arm circles”."));
    EXPECT_EQ(alerts.shown.last().informativeText, localizedText(QStringLiteral("package.preview")));
    const QStringList previews = harness.tray->submenuTitles(Submenu::preview);
    // Skips the four entries at the top of the submenu; the imported titles follow in schedule
    // order.
    EXPECT_EQ(previews.mid(4), (QStringList{QStringLiteral("Arm circles"), QStringLiteral("Zebra walk")}));
    EXPECT_EQ(storedDifference(harness.schedule()), QString());
    // The open editor was rebuilt with the new row, which accepts edits at once.
    EXPECT_EQ(window.content->modes, harness.schedule().modes);
    EXPECT_TRUE(window.content->setEnabled(first, true));
    EXPECT_EQ(harness.logLines.filter(QStringLiteral("could not import")), QStringList{});

    // The plan was enabled only through the editor's row, so finding it enabled after the restart
    // shows that the edit was stored.
    harness.restart();
    EXPECT_EQ(harness.schedule().modes, (builtInActions() + QList<ActionID>{first, second}));
    EXPECT_TRUE(harness.plan(first).enabled);
}

// ctest runs this once in English and once with LANGUAGE=zh_CN.
TEST_F(Import, TheAlertNamesTheActionInTheUsersLanguage) {
    // Replaces the English that SetUp pinned with the language of the environment.
    ASSERT_TRUE(installTranslations());
    harness.launch();
    importDirectory(package(customManifest(firstCustom, QStringLiteral("Arm circles"), QStringLiteral("绕臂"))));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().message,
              prefersChinese() ? QStringLiteral("已导入“绕臂”。") : QStringLiteral("Imported “Arm circles”."));
}

// The alert's second line: what the check found, and how a square video will be shown.
// ctest runs this once in English and once with LANGUAGE=zh_CN.
TEST_F(Import, TheAlertSaysWhatTheCheckFoundInTheUsersLanguage) {
    ASSERT_TRUE(installTranslations());
    const bool chinese = prefersChinese();
    harness.launch();
    // The video lasts 31 seconds, one more than allowed, and the alert gives the measured length
    // and the limit.
    importDirectory(package(customManifest(), FixtureVideo{FixtureCodec::quickTimeAnimation, 64, 48, 31, 2}));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.last().message, message(ActionPackageError::invalidDuration));
    EXPECT_EQ(alerts.shown.last().informativeText,
              chinese ? QStringLiteral("动作视频长 31.0 秒；最多允许 30 秒。")
                      : QStringLiteral("The action video is 31.0 s long; at most 30 s are allowed."));

    // The folder's name has the right ending, so the check gets as far as the missing manifest.
    // The plain directory among the refused packages has the same error but another second line,
    // because it already fails on its name.
    const QString bare = sources + QStringLiteral("/Bare.buddyaction");
    QDir().mkpath(bare);
    importDirectory(bare);
    EXPECT_EQ(alerts.shown.last().message, message(ActionPackageError::invalidManifest));
    EXPECT_EQ(alerts.shown.last().informativeText, chinese ? QStringLiteral("文件夹里没有 manifest.json。")
                                                           : QStringLiteral("The folder has no manifest.json."));

    QJsonObject square = customManifest();
    // The manifest's size is set to that of the video made below, so this import succeeds and the
    // alert only informs.
    square.insert("width", 512);
    square.insert("height", 512);
    importDirectory(package(square, FixtureVideo{FixtureCodec::quickTimeAnimation, 512, 512, 0.5, 2}));
    EXPECT_EQ(alerts.shown.last().style, Alerts::Style::informational);
    // Only the end is compared; whatever text comes before the remark on the video's size is left
    // open.
    EXPECT_TRUE(alerts.shown.last().informativeText.endsWith(
        chinese ? QStringLiteral(
                      "视频是 512×512；它会放大到铺满每块屏幕，并按屏幕的形状裁切（见 docs/action-packages.md）。")
                : QStringLiteral("The video is 512×512; it is scaled to fill each display and cropped to the "
                                 "display's shape (see docs/action-packages.md).")))
        << alerts.shown.last().informativeText.toStdString();
}

TEST_F(Import, ReimportKeepsAnEnabledPlanAndItsDueTime) {
    const QString directory = package(customManifest());
    harness.launch();
    importDirectory(directory);
    ASSERT_TRUE(harness.delegate->applyPlanEdit(first, true, 45));
    // The snapshot includes the due time that enabling set, so a second import that restarted the
    // interval would make the comparison fail.
    const ReminderPlan enabled = harness.plan(first);
    importDirectory(directory);
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown.last().style, Alerts::Style::informational);
    EXPECT_EQ(harness.plan(first), enabled);
    EXPECT_EQ(harness.schedule().modes.count(first), 1);
    // One entry means that the second install replaced the first and left no staging folder
    // behind.
    EXPECT_EQ(libraryEntries(), QStringList{firstCustom + QStringLiteral(".buddyaction")});
}

TEST_F(Import, ASchemaOneWaterPackageAddsNoActionAndKeepsWatersPlan) {
    // Stored before launch, so the controller starts with this plan for water.
    harness.storePlans({{ActionID::water(), true, 20, at("10:10:00")}});
    const QString directory = makePackage(
        sources, QStringLiteral("water.buddyaction"),
        QJsonObject{
            {"schemaVersion", 1}, {"actionID", "water"}, {"introFile", "intro.mov"}, {"width", 64}, {"height", 48}});
    harness.launch();
    const ReminderPlan water = harness.plan(ActionID::water());
    importDirectory(directory);
    EXPECT_EQ(harness.schedule().modes, builtInActions());
    EXPECT_EQ(harness.plan(ActionID::water()), water);
    ASSERT_EQ(alerts.shown.size(), 1);
    // The manifest carries no title, so the alert uses the built-in one.
    EXPECT_EQ(alerts.shown.first().message, QStringLiteral("Imported “%1”.").arg(builtInTitle(ActionID::water())));
}

TEST_F(Import, RefusedPackagesShowTheirMessageAndChangeNothing) {
    struct Case {
        const char *name;
        // Runs only when the loop reaches its case, so each directory is made just before it is
        // imported.
        std::function<QString()> make;
        ActionPackageError error;
        const char *facts;
    };
    const QList<Case> cases{
        {"a plain directory",
         [&] {
             QDir().mkpath(sources + QStringLiteral("/plain"));
             return sources + QStringLiteral("/plain");
         },
         ActionPackageError::invalidManifest, "The folder's name must end in .buddyaction."},
        {"an opaque video", [&] { return package(customManifest(), FixtureVideo{FixtureCodec::h264}); },
         ActionPackageError::opaqueVideo, "intro.mov's pixel format yuv420p has no alpha channel."},
    };
    harness.launch();
    // Taken once, before the loop: each case is compared with the state after launch, so a change
    // left by an earlier case would show in the later ones too.
    const ScheduleState before = harness.schedule();
    const int writes = harness.store->writes;
    for (const Case &c : cases) {
        importDirectory(c.make());
        ASSERT_FALSE(alerts.shown.isEmpty()) << c.name;
        EXPECT_EQ(alerts.shown.last().style, Alerts::Style::warning) << c.name;
        EXPECT_EQ(alerts.shown.last().message, message(c.error)) << c.name;
        EXPECT_EQ(alerts.shown.last().informativeText, QString::fromUtf8(c.facts)) << c.name;
        EXPECT_EQ(harness.schedule().modes, before.modes) << c.name;
        EXPECT_EQ(harness.schedule().plans, before.plans) << c.name;
        EXPECT_EQ(harness.store->writes, writes) << c.name;
        EXPECT_TRUE(libraryEntries().isEmpty()) << c.name << libraryEntries().join(' ').toStdString();
    }
    // Holds only while the opaque video is the last case; a case added after it would change the
    // last alert.
    EXPECT_EQ(message(ActionPackageError::opaqueVideo), alerts.shown.last().message);
}

TEST_F(Import, APlatformErrorShowsThePlatformsText) {
    const QString directory = package(customManifest());
    harness.launch();
    // The library's place is taken by a file, so the install cannot create its staging folder.
    QDir().mkpath(QFileInfo(libraryFolder()).path());
    // The parent folder is created first because the file could not be written without it.
    writeBytes(libraryFolder(), "not a folder");
    importDirectory(directory);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().style, Alerts::Style::warning);
    // The text comes from the failed file operation and names the path, unlike the refusals above,
    // whose messages belong to an ActionPackageError.
    EXPECT_TRUE(alerts.shown.first().message.contains(libraryFolder())) << alerts.shown.first().message.toStdString();
    EXPECT_EQ(harness.schedule().modes, builtInActions());
}

// The install held by the test: it runs on another thread and ends when the test says so.
class HeldInstalls {
public:
    QFuture<InstallResult> start(const QString &source, const QString &library) {
        // Shared, because a QPromise cannot be copied while both the list and the thread's
        // function need it.
        auto promise = std::make_shared<QPromise<InstallResult>>();
        promise->start();
        held << Held{promise, source, library};
        return promise->future();
    }
    // Runs the real install on a thread of its own and finishes the future from there.
    void release(int index) {
        // A copy, so the thread does not touch the list while the test may still use it.
        Held entry = held.at(index);
        QThread *thread = QThread::create([entry] {
            entry.promise->addResult(installPackage(entry.source, entry.library));
            entry.promise->finish();
        });
        // The thread object deletes itself once it has finished, so nothing here has to keep or
        // join it.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }

private:
    struct Held {
        std::shared_ptr<QPromise<InstallResult>> promise;
        QString source;
        QString library;
    };
    QList<Held> held;
};

TEST_F(Import, ALongInstallShowsProgressAndKeepsTheTickRunning) {
    HeldInstalls installs;
    // Set before launch, since the services take the installer over when the harness configures
    // them.
    install = [&](const QString &source, const QString &library) { return installs.start(source, library); };
    const QString directory = package(customManifest());
    harness.storePlans({{ActionID::water(), true, 15, at("10:00:10")}});
    harness.launch();
    chooser.answer = directory;
    harness.delegate->importActionPackage();
    EXPECT_EQ(harness.delegate->importsRunning(), 1);
    // After 0.4 seconds the indicator is still hidden and after 0.6 it is visible, so the delay
    // before it appears lies between the two and a quick install shows none.
    harness.run(0.4);
    EXPECT_FALSE(progress.visible);
    harness.run(0.2);
    EXPECT_TRUE(progress.visible);
    EXPECT_EQ(progress.lastText, localizedText(QStringLiteral("package.installing")));
    // The tick goes on while the install runs: the water reminder comes on time.
    harness.runUntil(at("10:00:11"));
    EXPECT_EQ(harness.shownModes(), QStringList{QStringLiteral("water")});

    installs.release(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.shown.isEmpty(); }, 30000));
    EXPECT_FALSE(progress.visible);
    // Shown once for the whole install and hidden again by the time the alert is up.
    EXPECT_EQ(progress.shownTimes, 1);
    EXPECT_TRUE(harness.schedule().modes.contains(first));
}

TEST_F(Import, OverlappingImportsFinishInTurnWithOneAlertAtATime) {
    HeldInstalls installs;
    install = [&](const QString &source, const QString &library) { return installs.start(source, library); };
    const QString one = package(customManifest(firstCustom, QStringLiteral("One")));
    const QString two = makePackage(sources, secondCustom + QStringLiteral(".buddyaction"),
                                    customManifest(secondCustom, QStringLiteral("Two")));
    harness.launch();
    // The answer is set anew before each import. Package One gets index 0 in the held installs and
    // package Two index 1.
    chooser.answer = one;
    harness.delegate->importActionPackage();
    chooser.answer = two;
    harness.delegate->importActionPackage();
    EXPECT_EQ(harness.delegate->importsRunning(), 2);

    // While the first alert is open the second install ends: its state is updated at once,
    // its alert waits until the first is closed.
    QStringList openWhenShown;
    int alertsOpen = 0;
    alerts.whileOpen = [&] {
        // Counts the alerts open at this moment. An alert opened on top of another would record
        // "2"; two entries of "1" show that they came one after the other.
        ++alertsOpen;
        openWhenShown << QString::number(alertsOpen);
        // The alert is already in the list when this runs, so a size of 1 means the alert for Two
        // is open. Only then is One's install released.
        if (alerts.shown.size() == 1) {
            installs.release(0);
            // Waiting here runs the event loop inside the open alert, so One's result can arrive
            // and join the schedule before this alert closes.
            EXPECT_TRUE(QTest::qWaitFor([&] { return harness.schedule().modes.contains(first); }, 30000));
        }
        --alertsOpen;
    };
    // Two is released first although it was started second, so its alert comes first.
    installs.release(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.shown.size() == 2; }, 30000));
    EXPECT_EQ(openWhenShown, (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
    EXPECT_EQ(alerts.shown.at(0).message, QStringLiteral("Imported “Two”."));
    EXPECT_EQ(alerts.shown.at(1).message, QStringLiteral("Imported “One”."));
    // The order of the actions does not depend on which install ended first: Two finished earlier
    // and still stands last.
    EXPECT_EQ(harness.schedule().modes, (builtInActions() + QList<ActionID>{first, second}));
    EXPECT_EQ(harness.delegate->importsRunning(), 0);
    EXPECT_EQ(storedDifference(harness.schedule()), QString());
}

} // namespace
