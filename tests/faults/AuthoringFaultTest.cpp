#include "faults/FaultMounts.h"
#include "packages/AuthoringFixtures.h"

#include <QTemporaryDir>

namespace {

struct FullDiskCase {
    const char *name;
    qint64 leave; // bytes left free before the run; negative: the disk is not filled beforehand
};

class AuthoringOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// A disk that fills while the package is written: restova-pack new fails, leaves nothing at the output
// and no staging folder beside it.
TEST_P(AuthoringOnAFullDisk, FailsAndLeavesNothing) {
    TempHome home;
    ScopedEnv language("LANGUAGE", "en");
    QTemporaryDir sources;
    AnimationSpec spec{AnimationKind::gif};
    spec.seconds = 4; // about 3 MB of 1080p QuickTime Animation
    const QString intro = makeAnimation(sources.path(), QStringLiteral("intro.gif"), spec);

    const QString disk = home.path() + QStringLiteral("/disk");
    QString why;
    const std::unique_ptr<FaultMount> tiny = FaultMount::tinyFileSystem(disk, 1 << 20, &why);
    if (!tiny) {
        GTEST_SKIP() << why.toStdString();
    }
    if (GetParam().leave >= 0) {
        ASSERT_TRUE(tiny->fill(GetParam().leave));
    }
    const QStringList before = QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString output = disk + QStringLiteral("/Made.buddyaction");
    const ToolRun run = runPack({"new", output, "--intro", intro, "--name-en", "Wave", "--name-zh", "挥手"});

    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.exitCode, 20) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Could not write"))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
        << "a staging folder was left behind";
}

INSTANTIATE_TEST_SUITE_P(Disks, AuthoringOnAFullDisk,
                         ::testing::Values(FullDiskCase{"fillsDuringTheIntro", -1}, FullDiskCase{"fullFromTheStart", 0},
                                           FullDiskCase{"onePageFree", 4096}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
