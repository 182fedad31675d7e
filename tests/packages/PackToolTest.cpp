#include "desktop/qt/QSettingsStore.h"
#include "packages/PackageFixtures.h"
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
        // The rule's message, then at most one line of facts.
        EXPECT_GE(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_LE(run.err.count('\n'), 2) << run.err.toStdString();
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
    EXPECT_TRUE(run.err.startsWith("动作视频没有透明通道，导入后会盖住整个桌面。\nintro.mov 的像素格式 yuv"))
        << run.err.toStdString();
    EXPECT_TRUE(runPack({"--help"}).out.startsWith("用法：restova-pack"));
    // Every value of a passing check is in the reader's language, the ending too.
    const QString passing = makePackage(root.path(), "Passing.buddyaction", customManifest());
    EXPECT_EQ(runPack({"check", passing}).out,
              firstCustom + " 通过检查：结构版本 2，结束方式 停留，尺寸 64×48，开场视频 1 秒\n");
}

// What an author reads for each mistake: the rule's message, then the facts the check found.
struct MessageCase {
    const char *name;
    const char *folder;
    std::function<void(const QString &directory)> change;
    int exitCode;
    const char *english;
    const char *chinese;
};

class PackMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PackMessages, SayWhatIsWrongAndWhatIsAllowedInBothLanguages) {
    const MessageCase &c = GetParam();
    QTemporaryDir root;
    const QString directory = makePackage(root.path(), c.folder, customManifest());
    if (c.change) {
        c.change(directory);
    }
    for (const auto &[language, expected] : {std::pair{"en", c.english}, std::pair{"zh_CN", c.chinese}}) {
        ScopedEnv languageVariable("LANGUAGE", language);
        ScopedEnv lang("LANG", std::string(language) == "en" ? "C.UTF-8" : "zh_CN.UTF-8");
        const PackRun run = runPack({"check", directory});
        EXPECT_EQ(run.exitCode, c.exitCode) << language;
        EXPECT_EQ(c.exitCode == 0 ? run.out : run.err, QString::fromUtf8(expected)) << language;
    }
}

QJsonObject squareManifest() {
    QJsonObject manifest = customManifest();
    manifest.insert("width", 512);
    manifest.insert("height", 512);
    return manifest;
}

INSTANTIATE_TEST_SUITE_P(
    Packages, PackMessages,
    ::testing::Values(
        MessageCase{"tooLong", "Long.buddyaction",
                    [](const QString &d) {
                        video(d, {FixtureCodec::quickTimeAnimation, 64, 48, 31, 2});
                    },
                    14,
                    "The action video must last more than 0 and at most 30 seconds.\n"
                    "The action video is 31.0 s long; at most 30 s are allowed.\n",
                    "动作视频时长不受支持。\n动作视频长 31.0 秒；最多允许 30 秒。\n"},
        MessageCase{"noManifest", "Bare.buddyaction", [](const QString &d) { QFile::remove(d + "/manifest.json"); }, 10,
                    "The action package's manifest.json is missing or breaks a rule of the package format (see "
                    "docs/action-packages.md).\nThe folder has no manifest.json.\n",
                    "动作包清单格式不受支持。\n文件夹里没有 manifest.json。\n"},
        MessageCase{"wrongFolderName", "Action", nullptr, 10,
                    "The action package's manifest.json is missing or breaks a rule of the package format (see "
                    "docs/action-packages.md).\nThe folder's name must end in .buddyaction.\n",
                    "动作包清单格式不受支持。\n文件夹名必须以 .buddyaction 结尾。\n"},
        MessageCase{"wrongSize", "Size.buddyaction",
                    [](const QString &d) {
                        video(d, {FixtureCodec::quickTimeAnimation, 64, 47});
                    },
                    13,
                    "The action video's size differs from the width and height in manifest.json; they must match "
                    "exactly.\nintro.mov is 64×47; the manifest says 64×48.\n",
                    "动作视频尺寸与清单不一致。\nintro.mov 是 64×47；清单写的是 64×48。\n"},
        MessageCase{"squareVideo", "Square.buddyaction",
                    [](const QString &d) {
                        writeManifest(d, squareManifest());
                        video(d, {FixtureCodec::quickTimeAnimation, 512, 512, 0.5, 2});
                    },
                    0,
                    "custom-0b8f3c1e-2f6a-4f0e-9a51-7d2c8e3b4a10 passed: schema 2, ending stay, size 512×512, intro "
                    "0.5 s\nThe video is 512×512; it is scaled to fill each display and cropped to the display's "
                    "shape (see docs/action-packages.md).\n",
                    "custom-0b8f3c1e-2f6a-4f0e-9a51-7d2c8e3b4a10 通过检查：结构版本 2，结束方式 停留，尺寸 "
                    "512×512，开场视频 0.5 秒\n视频是 512×512；它会放大到铺满每块屏幕，并按屏幕的形状裁切（见 "
                    "docs/action-packages.md）。\n"}),
    [](const ::testing::TestParamInfo<MessageCase> &info) { return std::string(info.param.name); });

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
    EXPECT_TRUE(refused.err.startsWith("The action video has no alpha channel, so it would cover the whole desktop. "
                                       "Encode it with alpha"))
        << refused.err.toStdString();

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
