/*
 * Runs the built programs as child processes and checks from the outside what help and version
 * switches do: exit status, standard output and the settings folder. A table of cases feeds one
 * parameterised test, which starts the named program in a temporary home and compares its first
 * printed line. A separate loop passes near misses of the help switch and expects the program to
 * keep running until the test kills it.
 */
#include "support/TestEnvironment.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The name becomes the suffix of the generated test, so it must be unique in the table and use
// only letters, digits or underscores.
struct SwitchCase {
    const char *name;
    const char *program;
    QStringList arguments;
    const char *language;
    // The first line printed on standard output.
    QString firstLine;
};

class InformationSwitch : public ::testing::TestWithParam<SwitchCase> {};

// Asking for help or the version prints it and ends at once, with no display and no settings written.
TEST_P(InformationSwitch, printsAndExitsZero) {
    const SwitchCase &c = GetParam();
    TempHome home;
    ScopedEnv language("LANGUAGE", c.language);
    QProcess process;
    // This is a snapshot, so it has to be taken after the home and language objects are built;
    // later changes to this process's environment would not reach the child.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
    process.start(builtProgram(c.program), c.arguments);
    ASSERT_TRUE(process.waitForFinished(20000)) << "still running";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(out.section('\n', 0, 0), c.firstLine) << out.toStdString();
    EXPECT_TRUE(out.endsWith('\n'));
    EXPECT_FALSE(QFileInfo::exists(home.configHome() + "/Velmora")) << "wrote settings";
}

const QString version = QStringLiteral(RESTOVA_VERSION);

INSTANTIATE_TEST_SUITE_P(
    Programs, InformationSwitch,
    ::testing::Values(SwitchCase{"helpEnglish", "restova", {"--help"}, "en", "Usage: restova [SWITCH...]"},
                      SwitchCase{"helpChinese", "restova", {"--help"}, "zh_CN", "用法：restova [开关…]"},
                      SwitchCase{"helpWinsOverLaunchSwitches", "restova", {"--smoke", "--help"}, "en",
                                 "Usage: restova [SWITCH...]"},
                      SwitchCase{"version", "restova", {"--version"}, "en", "restova " + version},
                      SwitchCase{"packVersion", "restova-pack", {"--version"}, "en", "restova-pack " + version},
                      SwitchCase{"packHelpNamesVersion", "restova-pack", {"--help"}, "en",
                                 "Usage: restova-pack COMMAND [ARGUMENTS]"}),
    [](const auto &info) { return std::string(info.param.name); });

// A switch that only looks like --help is one more ignored argument: the program starts as usual.
TEST(InformationSwitch, lookAlikesStartTheProgram) {
    for (const QString &lookAlike : {QStringLiteral("--help=1"), QStringLiteral("--HELP"), QStringLiteral("-help")}) {
        // A new home per round keeps files left by one start from affecting the next.
        TempHome home;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.start(builtProgram("restova"), {lookAlike});
        ASSERT_TRUE(process.waitForStarted(5000));
        // Here the timeout is the success: false means the program was still alive after three
        // seconds.
        EXPECT_FALSE(process.waitForFinished(3000)) << lookAlike.toStdString() << " ended the program";
        EXPECT_FALSE(process.readAllStandardOutput().contains("Usage"));
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace
