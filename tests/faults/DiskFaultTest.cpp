/*
 * Runs the package tool, the settings store and the desktop program against full or read-only
 * folders and stale lock files, then checks exit codes, messages and what stays on disk. The tests
 * work in a temporary home, set up the fault, act, and often lift the fault again to see what
 * survived. Programs run as child processes, while the settings store runs inside the test
 * process, where a log capture collects its lines. When the first mount a test needs is refused,
 * the test is skipped with the reason.
 */
#include "desktop/qt/QSettingsStore.h"
#include "faults/FaultMounts.h"
#include "packages/ActionLibrary.h"
#include "packages/PackageFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSysInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runProgram(const QString &name, const QStringList &arguments, int timeoutMs = 60000) {
    QProcess process;
    // The environment is read anew at each call, so variables the test has set by then reach the
    // child. The offscreen platform lets a Qt program start without a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(builtProgram(name), arguments);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << name.toStdString() << " did not finish";
    // QProcess gives a meaningful exit code only after a normal exit. A crash becomes -1, which
    // matches neither the 0 nor the 20 the tests compare with.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// Entries of the library whose names begin with a full stop: install staging folders.
QStringList stagingLeftovers(const QString &library) {
    // Names with a leading full stop are hidden on Unix, so without Hidden the list would be empty
    // and the check would pass for nothing. NoDotAndDotDot keeps "." and ".." from matching the
    // pattern. A library that does not exist gives an empty list too.
    return QDir(library).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

enum class DiskFault { fullDisk, nearlyFullDisk, readOnlyLibrary, readOnlyDataFolder };

struct InstallFaultCase {
    const char *name;
    DiskFault fault;
    // Installs the first edition of the package before the fault when true.
    bool installedBefore;
};

class InstallFault : public ::testing::TestWithParam<InstallFaultCase> {};

// A failed install names the path, exits non-zero, leaves no staging folder and keeps the installed edition.
TEST_P(InstallFault, failsCleanlyAndKeepsTheInstalledPackage) {
    const InstallFaultCase &c = GetParam();
    TempHome home;
    ScopedEnv language("LANGUAGE", "en");
    QTemporaryDir sources;
    // The tiny disk is mounted on Velmora, the parent of the library, so the library itself lies
    // on the disk that fills up.
    const QString library = home.dataHome() + "/Velmora/Actions";
    const bool onTinyDisk = c.fault == DiskFault::fullDisk || c.fault == DiskFault::nearlyFullDisk;
    QString why;
    std::unique_ptr<FaultMount> tiny;
    // Mounted before the first install, since a mount made later would hide the package already
    // installed. For the read-only cases the condition stops at onTinyDisk and tiny stays null.
    if (onTinyDisk && !(tiny = FaultMount::tinyFileSystem(home.dataHome() + "/Velmora", 4 << 20, &why))) {
        GTEST_SKIP() << why.toStdString();
    }
    if (c.installedBefore) {
        const QString first =
            makePackage(sources.path() + "/one", "First.buddyaction", customManifest(firstCustom, "First"));
        const ProgramRun installed = runProgram("restova-pack", {"install", first});
        ASSERT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    }
    // Both editions carry the id firstCustom, so this install would replace the first one. It is
    // built outside the library and before the fault, so that only the install meets the fault.
    const QString second = makePackage(sources.path() + "/two", "Second.buddyaction",
                                       customManifest(firstCustom, "Second"), FixtureVideo{FixtureCodec::png});
    std::unique_ptr<FaultMount> readOnly;
    switch (c.fault) {
    case DiskFault::fullDisk:
        ASSERT_TRUE(tiny->fill());
        break;
    case DiskFault::nearlyFullDisk:
        // One page free: room for the manifest, not for the video.
        ASSERT_TRUE(tiny->fill(4096));
        break;
    case DiskFault::readOnlyLibrary:
        // This case installs the first edition beforehand, so the library already exists when it
        // is made read-only.
        readOnly = FaultMount::readOnly(library, &why);
        break;
    case DiskFault::readOnlyDataFolder:
        // Nothing was installed in this case, so the fault is in place before any install has run,
        // one level above Velmora.
        readOnly = FaultMount::readOnly(home.dataHome(), &why);
        break;
    }
    // A refused tiny disk has already skipped the test, so this concerns the two read-only cases
    // only.
    if (!onTinyDisk && !readOnly) {
        GTEST_SKIP() << why.toStdString();
    }
    const ProgramRun run = runProgram("restova-pack", {"install", second});
    // The folder is writable again before the checks, but the tiny disk stays mounted: its
    // contents, the first edition included, would vanish with the tmpfs.
    readOnly.reset();

    EXPECT_EQ(run.exitCode, 20) << run.out.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(library)) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(stagingLeftovers(library), QStringList());
    const ProgramRun listed = runProgram("restova-pack", {"list"});
    EXPECT_EQ(listed.exitCode, 0);
    // The title tells the editions apart: "First" means the old package survived, "Second" would
    // mean the failed install replaced it. Without an earlier install the list has to be empty.
    EXPECT_EQ(listed.out, c.installedBefore ? firstCustom + "\tFirst\t2\tstay\n" : QString())
        << listed.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, InstallFault,
                         ::testing::Values(InstallFaultCase{"fullDisk", DiskFault::fullDisk, true},
                                           InstallFaultCase{"nearlyFullDisk", DiskFault::nearlyFullDisk, false},
                                           InstallFaultCase{"readOnlyLibrary", DiskFault::readOnlyLibrary, true},
                                           InstallFaultCase{"readOnlyDataFolder", DiskFault::readOnlyDataFolder,
                                                            false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SaveFaultCase {
    const char *name;
    // Returns the mount that causes the fault. Null with an empty reason asks the test to fill the
    // disk instead; null with a reason means the fault could not be set up.
    std::function<std::unique_ptr<FaultMount>(const QString &folder, QString *why)> fault;
};

class SettingsSaveFault : public ::testing::TestWithParam<SaveFaultCase> {};

// Saves that cannot reach the disk are logged once, kept in memory, and written when the disk is back.
TEST_P(SettingsSaveFault, logsOnceAndWritesWhenTheDiskIsBack) {
    TempHome home;
    const QString folder = home.configHome() + "/Velmora";
    QDir().mkpath(folder);
    QString why;
    std::unique_ptr<FaultMount> tiny = FaultMount::tinyFileSystem(folder, 64 << 10, &why);
    if (!tiny) {
        GTEST_SKIP() << why.toStdString();
    }
    LogCapture log;
    QSettingsStore store(QSettingsStore::standardPath());
    // A first save on the working disk must log nothing, so any line counted later comes from the
    // fault.
    store.setObject("schedule.paused.v2", false);
    store.sync();
    ASSERT_EQ(log.lines, QStringList());

    // Declared after tiny and therefore destroyed before it, which matters because the read-only
    // fault sits on the folder where tiny is mounted.
    std::unique_ptr<FaultMount> fault = GetParam().fault(folder, &why);
    ASSERT_TRUE(fault || why.isEmpty()) << why.toStdString();
    if (!fault) {
        ASSERT_TRUE(tiny->fill());
    }
    for (int save = 0; save < 5; ++save) {
        // Each round stores a longer value, so every sync has a change to write. The first is
        // "[]", and the last has 400 spaces between the brackets, 402 bytes, the size expected
        // from memory below.
        store.setObject("schedule.oneTime.v2", QByteArray("[") + QByteArray(save * 100, ' ') + "]");
        store.sync();
    }
    EXPECT_EQ(log.count("Restova could not write settings to " + QSettingsStore::standardPath()), 1)
        << log.lines.join('\n').toStdString();
    EXPECT_EQ(log.lines.size(), 1);
    EXPECT_EQ(store.object("schedule.oneTime.v2")->toByteArray().size(), 402);

    fault.reset();
    // Frees the full disk. In the read-only case there is no such file and the failed removal is
    // ignored.
    QFile::remove(folder + "/filler");
    // Changing one other key triggers the save that must also carry the oneTime value held since
    // the fault.
    store.setBool("schedule.paused.v2", true);
    store.sync();
    EXPECT_EQ(log.count("Restova can write settings to " + QSettingsStore::standardPath() + " again"), 1)
        << log.lines.join('\n').toStdString();
    QFile written(QSettingsStore::standardPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.contains("schedule.paused.v2=true")) << text.constData();
    // QSettings writes a byte array as @ByteArray(...). The 400 spaces show that the last of the
    // five values was kept, not an earlier one.
    EXPECT_TRUE(text.contains("schedule.oneTime.v2=@ByteArray([" + QByteArray(400, ' ') + "])"))
        << text.constData();
}

INSTANTIATE_TEST_SUITE_P(Faults, SettingsSaveFault,
                         ::testing::Values(SaveFaultCase{"fullDisk",
                                                         [](const QString &, QString *) {
                                                             return std::unique_ptr<FaultMount>();
                                                         }},
                                           SaveFaultCase{"readOnlyFolder",
                                                         [](const QString &folder, QString *why) {
                                                             return FaultMount::readOnly(folder, why);
                                                         }}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SettingsLockCase {
    const char *name;
    QByteArray lock; // what the lock file beside the settings holds; "live" stands for a running owner
    // Whether opening the store is expected to delete the lock file.
    bool removed;
};

class SettingsLock : public ::testing::TestWithParam<SettingsLockCase> {};

// A kill between creating QSettings' lock and writing its owner leaves a lock QSettings waits 30 s for on every
// save. Opening the settings removes such a lock and only such a lock.
TEST_P(SettingsLock, anOwnerlessLockIsRemovedAndALiveOneKept) {
    const SettingsLockCase &c = GetParam();
    TempHome home;
    const QString path = QSettingsStore::standardPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess owner;
    QByteArray content = c.lock;
    if (content == "live") {
        owner.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(owner.waitForStarted());
        // Follows the QLockFile layout of process id, program name and host name, one per line.
        // All three describe the running sleep process, so the lock has a live owner.
        content = QByteArray::number(owner.processId()) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    }
    QFile lock(path + ".lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(content);
    lock.close();

    LogCapture log;
    QSettingsStore store(path);
    EXPECT_EQ(!QFileInfo::exists(path + ".lock"), c.removed);
    EXPECT_EQ(log.count("Restova removed the settings lock " + path + ".lock, left without an owner by a stopped process"),
              c.removed ? 1 : 0);
    // Saving is tried only without the lock; with the live one QSettings would wait for it.
    if (c.removed) {
        // With the lock gone the save goes straight to the disk.
        store.setBool("schedule.paused.v2", true);
        store.sync();
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().contains("schedule.paused.v2=true"));
    }
    // Only the live case started a process. It is ended here instead of sleeping out its 30
    // seconds.
    if (owner.state() == QProcess::Running) {
        owner.kill();
        owner.waitForFinished();
    }
}

// The pidOnly lock holds a number but no program or host name, and still counts as ownerless.
INSTANTIATE_TEST_SUITE_P(Locks, SettingsLock,
                         ::testing::Values(SettingsLockCase{"empty", "", true},
                                           SettingsLockCase{"pidOnly", "4242\n", true},
                                           SettingsLockCase{"garbage", "not a lock", true},
                                           SettingsLockCase{"liveOwner", "live", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The real program on a read-only settings folder runs its smoke test to the end and says once why nothing is kept.
TEST(RunningProgram, readOnlySettingsFolderIsLoggedOnceAndTheProgramKeepsWorking) {
    TempHome home;
    const QString folder = home.configHome() + "/Velmora";
    QDir().mkpath(folder);
    QString why;
    std::unique_ptr<FaultMount> fault = FaultMount::readOnly(folder, &why);
    if (!fault) {
        GTEST_SKIP() << why.toStdString();
    }
    const ProgramRun run = runProgram("restova", {"--smoke"}, 30000);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err.count("Restova could not write settings to " + folder + "/Restova.conf"), 1)
        << run.err.toStdString();
    EXPECT_EQ(run.err.count("Restova showed "), 1) << run.err.toStdString();
    // Checked while the folder is still read-only.
    EXPECT_FALSE(QFileInfo::exists(folder + "/Restova.conf"));
}

} // namespace
