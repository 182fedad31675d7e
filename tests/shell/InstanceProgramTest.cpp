/*
 * Starts the built program as real processes in a temporary home and watches it from outside,
 * through its error output, exit codes, settings file and memory map. One test checks that a later
 * start passes its switches to the running instance and exits, with a session bus and without one;
 * the other checks that video libraries are mapped only once a video is previewed. In both, the
 * first process must have saved its plans before a second is started, since that is the sign that
 * it is up.
 */
#include "desktop/qt/QSettingsStore.h"
#include "schedule/ScheduleStorage.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A private session bus for one test.
class SessionBus {
public:
    // The daemon prints its address on standard output, and --nofork keeps it a direct child that
    // the destructor can terminate. If it does not start or prints nothing in time, address stays
    // empty, which the test checks before using it.
    SessionBus() {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000)) {
            address = QString::fromUtf8(daemon.readLine()).trimmed();
        }
    }
    ~SessionBus() {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    QString address;

private:
    QProcess daemon;
};

// The real program in the test's HOME and runtime folder, offscreen, with or without a session bus.
class Program {
public:
    Program(const QStringList &arguments, const QString &busAddress) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        environment.remove(QStringLiteral("DISPLAY")); // no bus may be started on the display's behalf
        // The inherited environment may already name a bus, so the variable has to be removed and
        // not merely left unset here.
        if (busAddress.isEmpty()) {
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        } else {
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        }
        process.setProcessEnvironment(environment);
        process.start(builtProgram(QStringLiteral("restova")), arguments);
        process.waitForStarted(5000);
    }
    // Kills without a chance to shut down in order, which the takeover check relies on to imitate
    // a crash.
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Matches a complete line, not a part of one. The log is read once more after the loop, so
    // output that arrives just as the time runs out still counts.
    bool waitForLine(const QString &line, int milliseconds) {
        QDeadlineTimer deadline(milliseconds);
        while (!log().split(QLatin1Char('\n')).contains(line) && !deadline.hasExpired()) {
            process.waitForReadyRead(50);
        }
        return log().split(QLatin1Char('\n')).contains(line);
    }
    // Reading takes the bytes out of the process, so they are collected in output; otherwise a
    // later call would miss earlier lines.
    QString log() {
        output += QString::fromLocal8Bit(process.readAllStandardError());
        return output;
    }
    QProcess process;

private:
    QString output;
};

// Polls with a new store object each time, so every attempt opens the settings anew, until the
// plans key exists.
bool waitUntilSaved(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        if (QSettingsStore(QSettingsStore::standardPath()).dataForKey(ScheduleKeys::plans)) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

struct InstanceCase {
    const char *name;
    bool sessionBus;
};

class InstanceProgramTest : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(InstanceProgramTest, laterStartHandsItsSwitchesToTheRunningInstanceAndEnds) {
    TempHome home;
    std::unique_ptr<SessionBus> bus;
    if (GetParam().sessionBus) {
        bus = std::make_unique<SessionBus>();
        ASSERT_FALSE(bus->address.isEmpty()) << "dbus-daemon did not start";
    }
    const QString address = bus ? bus->address : QString();

    // Held by pointer so that it can be killed in mid-test. Declared after bus, it is also
    // destroyed first if the test ends early, while the bus is still there.
    auto first = std::make_unique<Program>(QStringList{}, address);
    ASSERT_TRUE(waitUntilSaved(15000)) << first->log().toStdString();

    Program second({QStringLiteral("--preview-water")}, address);
    ASSERT_TRUE(second.process.waitForFinished(15000)) << "the second start kept running";
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0) << second.log().toStdString();
    EXPECT_FALSE(second.log().contains(QStringLiteral("Restova showed"))) << "the second start showed a scene itself";
    EXPECT_TRUE(first->waitForLine(QStringLiteral("Restova showed Bring water on 1 display(s)"), 10000))
        << first->log().toStdString();
    EXPECT_EQ(first->process.state(), QProcess::Running);

    // A plain start has nothing to hand over but still ends, leaving the first in charge.
    Program third({}, address);
    ASSERT_TRUE(third.process.waitForFinished(15000));
    EXPECT_EQ(third.process.exitCode(), 0) << third.log().toStdString();
    EXPECT_EQ(first->process.state(), QProcess::Running);

    // When the running instance is killed outright, the next start takes over.
    first.reset();
    Program next({}, address);
    // False means that the process is still running after 2.5 seconds, so it became the main
    // instance instead of handing over and exiting.
    EXPECT_FALSE(next.process.waitForFinished(2500)) << "a start after a crash should run: " << next.log().toStdString();
    EXPECT_FALSE(next.log().contains(QStringLiteral("did not answer")));
}

// Counts occurrences in the map, and one library can appear several times, so only zero or more
// than zero has meaning. An unreadable map gives -1, which fails both checks that use this.
int mappedFfmpegLibraries(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return int(maps.readAll().count("/libav"));
}

// The media layer stays out of an idle program and comes in with the first video.
TEST(MediaModuleProgramTest, idleProgramMapsNoFfmpegAndAVideoPreviewLoadsIt) {
    TempHome home;
    // The package must be complete before the program starts: a generated one-second clip and a
    // manifest that names it as the intro for water.
    const QString package = home.dataHome() + QStringLiteral("/Velmora/Actions/water.buddyaction");
    ASSERT_TRUE(QDir().mkpath(package));
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i",
                  "color=c=black@0.0:s=320x180:r=30:d=1,format=rgba,geq=r='255':g='0':b='0':a='255'", "-c:v", "qtrle",
                  "-pix_fmt", "argb", package + QStringLiteral("/intro.mov")});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
    QFile manifest(package + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"actionID":"water","introFile":"intro.mov","width":320,"height":180,"schemaVersion":1})");
    manifest.close();

    Program first({}, QString());
    ASSERT_TRUE(waitUntilSaved(15000)) << first.log().toStdString();
    QThread::msleep(1500); // a few ticks of idle running
    EXPECT_EQ(mappedFfmpegLibraries(first.process.processId()), 0);

    // With no bus address, the preview request has to reach the first process by the other route,
    // the one the runtimeSocket case covers.
    Program second({QStringLiteral("--preview-water")}, QString());
    ASSERT_TRUE(second.process.waitForFinished(15000));
    ASSERT_TRUE(first.waitForLine(QStringLiteral("Restova showed Bring water on 1 display(s)"), 20000))
        << first.log().toStdString();
    QDeadlineTimer deadline(20000);
    // Searches for part of a line, as the rest of the message is not fixed here, so waitForLine
    // with its whole-line match would not do.
    while (!first.log().contains(QStringLiteral("Restova playing")) && !deadline.hasExpired()) {
        first.process.waitForReadyRead(50);
    }
    EXPECT_TRUE(first.log().contains(QStringLiteral("Restova playing"))) << first.log().toStdString();
    EXPECT_FALSE(first.log().contains(QStringLiteral("could not load its media module"))) << first.log().toStdString();
    EXPECT_GT(mappedFfmpegLibraries(first.process.processId()), 0);
}

// The same steps run over both routes; with sessionBus false, no daemon is started and the bus
// variable is removed.
INSTANTIATE_TEST_SUITE_P(Cases, InstanceProgramTest,
                         ::testing::Values(InstanceCase{"sessionBus", true}, InstanceCase{"runtimeSocket", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
