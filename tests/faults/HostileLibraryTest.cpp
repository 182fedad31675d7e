#include "faults/HostileLibrary.h"
#include "packages/PackageFixtures.h"
#include "packages/PackageInstall.h"
#include "schedule/ControllerHarness.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace {

const ActionID water = ActionID::water();

ActionID custom(const QString &raw) { return *ActionID::fromRawValue(raw); }

struct HostileCase {
    const char *name;
    std::function<void(const QString &library)> spoil;
    // The valid custom package is still there afterwards.
    bool customStays;
};

class HostileLibrary : public ::testing::TestWithParam<HostileCase> {};

// While Restova runs, its library is deleted, replaced or flooded: the schedule goes on, the
// next listing shows what is valid, and the settings keep every plan.
TEST_P(HostileLibrary, keepsWorkingAndListsWhatIsValid) {
    const HostileCase &c = GetParam();
    ControllerHarness h(at("09:00:00"));
    QTemporaryDir sources;
    const QString package = makePackage(sources.path(), "Mine.buddyaction", customManifest(firstCustom, "Mine"));
    ASSERT_TRUE(installPackage(package, libraryFolder()).ok());
    h.launch();
    ASSERT_TRUE(h.delegate->manifests.contains(custom(firstCustom)));
    ASSERT_TRUE(h.delegate->applyPlanEdit(water, true, 30));
    ASSERT_TRUE(h.delegate->applyPlanEdit(custom(firstCustom), true, 45));

    c.spoil(libraryFolder());
    // Scenes resolve their media from the spoiled library; then the library is read again.
    h.delegate->showScene(custom(firstCustom));
    h.delegate->closeCurrentScene();
    h.delegate->loadInstalledActions();
    h.runUntil(at("11:00:00"));

    QList<ActionID> expected = builtInActions();
    if (c.customStays) {
        expected << custom(firstCustom);
    }
    EXPECT_EQ(h.delegate->schedule.modes, expected);
    EXPECT_EQ(h.delegate->manifests.keys().size(), c.customStays ? 1 : 0);
    EXPECT_TRUE(h.shownModes().contains("water")) << h.shownModes().join(' ').toStdString();
    EXPECT_EQ(storedDifference(h.schedule()), QString());

    QProcess list;
    list.start(builtProgram("restova-pack"), {"list"});
    ASSERT_TRUE(list.waitForFinished(60000));
    EXPECT_EQ(list.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(list.readAllStandardOutput()),
              c.customStays ? firstCustom + "\tMine\t2\tstay\n" : QString());

    // A restart on the same settings keeps the plans of every action still installed.
    h.restart();
    EXPECT_TRUE(h.plan(water).enabled);
    EXPECT_EQ(h.delegate->schedule.plans.value(custom(firstCustom)).enabled, c.customStays);
}

INSTANTIATE_TEST_SUITE_P(
    Library, HostileLibrary,
    ::testing::Values(HostileCase{"deleted", [](const QString &library) { QDir(library).removeRecursively(); },
                                  false},
                      HostileCase{"replacedByAFile",
                                  [](const QString &library) {
                                      QDir(library).removeRecursively();
                                      writeBytes(library, "not a folder");
                                  },
                                  false},
                      HostileCase{"thousandGarbageEntries",
                                  [](const QString &library) { ASSERT_EQ(addGarbageEntries(library, 1000), 1000); },
                                  true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
