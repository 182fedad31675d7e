#include "packages/PackageFixtures.h"
#include "platform/SettingsStore.h"
#include "schedule/ScheduleStorage.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

struct PackRun {
    int exitCode = -1;
    QString out;
    QString err;
};

PackRun runPack(const QStringList &arguments) {
    QProcess process;
    process.start(builtProgram("restova-pack"), arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << "restova-pack did not finish";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

struct CheckCase {
    const char *name;
    std::function<void(const QString &directory)> change;
    int exitCode;
};

class PackCheck : public ::testing::TestWithParam<CheckCase> {};

// The verdict and exit code an author sees for each kind of package.
TEST_P(PackCheck, VerdictAndExitCode) {
    TempHome home;
    ScopedEnv language("LANGUAGE", "en");
    QTemporaryDir root;
    const QString directory = makePackage(root.path(), "Action.buddyaction", customManifest());
    if (GetParam().change) {
        GetParam().change(directory);
    }
    const PackRun run = runPack({"check", directory});
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err.toStdString();
    if (run.exitCode == 0) {
        EXPECT_TRUE(run.out.startsWith(firstCustom + " passed: schema 2, ending stay, size 64×48, intro 1 s"))
            << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    } else {
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // Checking writes nothing, not even the library folder.
    EXPECT_FALSE(QFileInfo::exists(home.dataHome() + "/Velmora"));
}

void video(const QString &directory, const FixtureVideo &v) {
    writeVideo(directory + "/intro.mov", v);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, PackCheck,
    ::testing::Values(CheckCase{"quickTimeAnimation",
                                [](const QString &d) { video(d, {FixtureCodec::quickTimeAnimation}); }, 0},
                      CheckCase{"png", [](const QString &d) { video(d, {FixtureCodec::png}); }, 0},
                      CheckCase{"proRes4444", [](const QString &d) { video(d, {FixtureCodec::prores4444}); }, 0},
                      CheckCase{"vp9Alpha", [](const QString &d) { video(d, {FixtureCodec::vp9Alpha}); }, 0},
                      CheckCase{"opaqueH264", [](const QString &d) { video(d, {FixtureCodec::h264}); }, 12},
                      CheckCase{"invalidManifest",
                                [](const QString &d) {
                                    QJsonObject m = customManifest();
                                    m.remove("ending");
                                    writeManifest(d, m);
                                },
                                10},
                      CheckCase{"missingVideo", [](const QString &d) { QFile::remove(d + "/intro.mov"); }, 11},
                      CheckCase{"audioOnly", [](const QString &d) { video(d, {FixtureCodec::audioOnly}); }, 11},
                      CheckCase{"wrongSize",
                                [](const QString &d) {
                                    video(d, {FixtureCodec::png, 64, 47});
                                },
                                13},
                      CheckCase{"tooLong",
                                [](const QString &d) {
                                    video(d, {FixtureCodec::quickTimeAnimation, 64, 48, 30.5, 2});
                                },
                                14},
                      CheckCase{"audioOutlastsVideo",
                                [](const QString &d) {
                                    video(d, {FixtureCodec::quickTimeAnimation, 64, 48, 29, 2, 31});
                                },
                                14},
                      CheckCase{"missingEndFrame",
                                [](const QString &d) {
                                    QJsonObject m = customManifest();
                                    m.insert("endFrameFile", "end.png");
                                    writeManifest(d, m);
                                },
                                15},
                      CheckCase{"damagedVideo", [](const QString &d) { writeBytes(d + "/intro.mov", "garbage"); }, 20},
                      CheckCase{"badJson", [](const QString &d) { writeBytes(d + "/manifest.json", "{"); }, 20}),
    [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

TEST(PackTool, WrongUsageAndHelp) {
    ScopedEnv language("LANGUAGE", "en");
    for (const QStringList &arguments : {QStringList{}, QStringList{"frobnicate"}, QStringList{"check"},
                                         QStringList{"install", "a", "b"}, QStringList{"list", "extra"}}) {
        const PackRun run = runPack(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith("Usage: restova-pack")) << run.err.toStdString();
    }
    for (const QStringList &arguments : {QStringList{"--help"}, QStringList{"check", "--help"},
                                         QStringList{"install", "--help"}, QStringList{"list", "--help"}}) {
        const PackRun run = runPack(arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.startsWith("Usage: restova-pack")) << run.out.toStdString();
    }
}

TEST(PackTool, SpeaksTheUsersLanguage) {
    ScopedEnv language("LANGUAGE", "zh_CN");
    ScopedEnv lang("LANG", "zh_CN.UTF-8");
    QTemporaryDir root;
    const QString directory = makePackage(root.path(), "Action.buddyaction", customManifest());
    video(directory, {FixtureCodec::h264});
    const PackRun run = runPack({"check", directory});
    EXPECT_EQ(run.exitCode, 12);
    EXPECT_EQ(run.err.trimmed(), "动作视频没有透明通道，导入后会盖住整个桌面。");
    EXPECT_TRUE(runPack({"--help"}).out.startsWith("用法：restova-pack"));
}

TEST(PackTool, InstallThenList) {
    TempHome home;
    ScopedEnv language("LANGUAGE", "en");
    QTemporaryDir root;
    QJsonObject water{
        {"schemaVersion", 1}, {"actionID", "water"}, {"introFile", "intro.mov"}, {"width", 64}, {"height", 48}};
    const PackRun first = runPack({"install", makePackage(root.path(), "Water.buddyaction", water)});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, "water\n");
    QJsonObject custom = customManifest(firstCustom, "Stretch more", "多伸展");
    custom.insert("ending", "dismiss");
    EXPECT_EQ(runPack({"install", makePackage(root.path(), "Custom.buddyaction", custom)}).out, firstCustom + "\n");
    const QString opaque = makePackage(root.path(), "Opaque.buddyaction", customManifest(secondCustom));
    video(opaque, {FixtureCodec::h264});
    const PackRun refused = runPack({"install", opaque});
    EXPECT_EQ(refused.exitCode, 12);
    EXPECT_EQ(refused.err, "The action video has no alpha channel; it would cover the whole desktop.\n");

    const PackRun list = runPack({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, "water\tBring water\t1\t-\n" + firstCustom + "\tStretch more\t2\tdismiss\n");
    EXPECT_TRUE(QFileInfo(home.dataHome() + "/Velmora/Actions/water.buddyaction/intro.mov").isFile());
}

// After installing two custom packages, Restova's next start lists them after the built-ins
// in title order, as the plans it saves show.
TEST(PackTool, InstalledActionsJoinTheSavedPlansInTitleOrder) {
    TempHome home;
    ScopedEnv language("LANGUAGE", "en");
    QTemporaryDir root;
    const QString ten = makePackage(root.path(), "Ten.buddyaction", customManifest(firstCustom, "Item 10", "Item 10"));
    const QString two = makePackage(root.path(), "Two.buddyaction", customManifest(secondCustom, "Item 2", "Item 2"));
    ASSERT_EQ(runPack({"install", ten}).exitCode, 0);
    ASSERT_EQ(runPack({"install", two}).exitCode, 0);

    QProcess restova;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    restova.setProcessEnvironment(environment);
    restova.setProcessChannelMode(QProcess::ForwardedChannels);
    restova.start(builtProgram("restova"), {});
    ASSERT_TRUE(restova.waitForStarted(10000));
    // Restova keeps running; it saves the schedule during start-up.
    QThread::msleep(2000);
    EXPECT_EQ(restova.state(), QProcess::Running);
    restova.terminate();
    if (!restova.waitForFinished(5000)) {
        restova.kill();
        restova.waitForFinished(5000);
    }

    const auto store = QSettingsStore::openStandard();
    const auto data = store->dataForKey(ScheduleKeys::plans);
    ASSERT_TRUE(data) << "no saved plans in " << QSettingsStore::standardPath().toStdString();
    const auto plans = decodeSavedPlans(*data);
    ASSERT_TRUE(plans);
    QStringList modes;
    for (const SavedReminderPlan &plan : *plans) {
        modes << plan.mode.rawValue();
    }
    EXPECT_EQ(modes, (QStringList{"water", "eyeMask", "fruit", "stretch", secondCustom, firstCustom}));
}

} // namespace
