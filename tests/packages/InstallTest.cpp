#include "packages/ActionLibrary.h"
#include "packages/ActionPackage.h"
#include "packages/PackageFixtures.h"
#include "packages/PackageInstall.h"
#include "packages/PlaybackCopies.h"
#include "platform/FileMoves.h"
#include "platform/PlaybackCopyKey.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QThread>

#include <map>

namespace {

// Every path under a folder with a hash of its content: "exactly as it was" made checkable.
std::map<QString, QByteArray> snapshot(const QString &folder) {
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QByteArray hash = "dir";
        if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
            hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        }
        out[path.mid(folder.size())] = hash;
    }
    return out;
}

QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A temporary home for one test: sources to install from and a library to install into.
struct Workspace {
    QTemporaryDir root;
    QString library = root.filePath("data/Velmora/Actions");
    QString sources = root.filePath("sources");

    QString source(const QString &name, const QJsonObject &manifest, const FixtureVideo &intro = {},
                   std::optional<FixtureVideo> idle = std::nullopt, bool endFrame = false) {
        return makePackage(sources, name, manifest, intro, idle, endFrame);
    }

    // A library that already holds one valid package of the first custom action.
    void installOld() {
        const QString old = source("Old.buddyaction", customManifest(firstCustom, "Old"));
        const auto installed = installPackage(old, library);
        EXPECT_TRUE(installed.ok());
    }
};

class Install : public ::testing::Test, protected Workspace {};

TEST_F(Install, CreatesTheLibraryAndCopiesOnlyTheNamedFiles) {
    QJsonObject manifest = customManifest();
    manifest.insert("idleFile", "idle.mov");
    manifest.insert("endFrameFile", "end.png");
    const QString package = source("Anything.buddyaction", manifest, {}, FixtureVideo{}, true);
    writeBytes(package + "/notes.txt", "extra");
    QDir().mkdir(package + "/extra");
    const auto before = snapshot(package);

    const auto installed = installPackage(package, library);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(installed->rawValue(), firstCustom);
    EXPECT_EQ(entries(library), QStringList{firstCustom + ".buddyaction"});
    EXPECT_EQ(entries(library + "/" + firstCustom + ".buddyaction"),
              (QStringList{"end.png", "idle.mov", "intro.mov", "manifest.json"}));
    EXPECT_EQ(snapshot(package), before);
    EXPECT_TRUE(installedManifests(library).contains(installed.value()));
}

TEST_F(Install, ReinstallReplacesThePackageInOneStep) {
    installOld();
    const QString destination = library + "/" + firstCustom + ".buddyaction";
    writeBytes(destination + "/leftover.txt", "only in the old copy");
    QJsonObject manifest = customManifest(firstCustom, "New");
    manifest.insert("endFrameFile", "end.png");
    const QString next = source("New.buddyaction", manifest, {}, std::nullopt, true);

    const auto installed = installPackage(next, library);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(entries(library), QStringList{firstCustom + ".buddyaction"});
    EXPECT_EQ(entries(destination), (QStringList{"end.png", "intro.mov", "manifest.json"}));
    EXPECT_EQ(installedManifests(library).value(installed.value()).names->en, "New");
}

TEST_F(Install, AcceptsATrailingSlash) {
    const QString package = source("Slash.buddyaction", customManifest());
    EXPECT_TRUE(installPackage(package + "/", library).ok());
}

struct RefusedCase {
    const char *name;
    // Makes the source package inside the fixture's sources folder; returns its path.
    std::function<QString(Workspace &)> make;
    Verdict verdict;
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// A refused package leaves an existing library byte for byte as it was, with no staging folder.
TEST_P(Refused, LeavesTheLibraryUntouched) {
    Workspace fixture;
    fixture.installOld();
    const auto before = snapshot(fixture.library);
    const QString package = GetParam().make(fixture);
    EXPECT_TRUE(matches(installPackage(package, fixture.library), GetParam().verdict));
    EXPECT_EQ(snapshot(fixture.library), before);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, Refused,
    ::testing::Values(
        RefusedCase{"upperCaseExtension",
                    [](Workspace &f) { return f.source("Upper.BUDDYACTION", customManifest(firstCustom, "Upper")); },
                    Verdict::fails(ActionPackageError::invalidManifest)},
        RefusedCase{"noExtension", [](Workspace &f) { return f.source("Plain", customManifest(firstCustom, "Plain")); },
                    Verdict::fails(ActionPackageError::invalidManifest)},
        RefusedCase{"opaqueVideo",
                    [](Workspace &f) {
                        return f.source("Opaque.buddyaction", customManifest(firstCustom, "Opaque"),
                                        FixtureVideo{FixtureCodec::h264});
                    },
                    Verdict::fails(ActionPackageError::opaqueVideo)},
        RefusedCase{"tooLong",
                    [](Workspace &f) {
                        return f.source("Long.buddyaction", customManifest(firstCustom, "Long"),
                                        FixtureVideo{FixtureCodec::quickTimeAnimation, 64, 48, 30.5, 2});
                    },
                    Verdict::fails(ActionPackageError::invalidDuration)},
        RefusedCase{"missingEndFrame",
                    [](Workspace &f) {
                        QJsonObject m = customManifest(firstCustom, "NoEnd");
                        m.insert("endFrameFile", "end.png");
                        return f.source("NoEnd.buddyaction", m);
                    },
                    Verdict::fails(ActionPackageError::missingEndFrame)},
        RefusedCase{"damagedVideo",
                    [](Workspace &f) {
                        const QString d = f.source("Damaged.buddyaction", customManifest(firstCustom, "Damaged"));
                        writeBytes(d + "/intro.mov", "garbage");
                        return d;
                    },
                    Verdict::failsWith(PackageFailure::Kind::media)}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST_F(Install, RefusedFirstInstallCreatesNoPackage) {
    const QString package = source("Upper.Buddyaction", customManifest());
    EXPECT_FALSE(installPackage(package, library).ok());
    EXPECT_FALSE(QFileInfo::exists(library));
}

using Change = std::function<void(const QString &source, const QString &staging)>;

struct FaultCase {
    const char *name;
    // The source file whose copy fails, or empty.
    QString failingCopy;
    InstallStep step = InstallStep::checkedSource;
    Change change;
    Verdict verdict;
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

// Failures in the middle of an install: the old package stays, nothing else is left behind.
TEST_P(Faults, KeepTheInstalledPackage) {
    const FaultCase &test = GetParam();
    Workspace fixture;
    fixture.installOld();
    const auto before = snapshot(fixture.library);
    QJsonObject manifest = customManifest(firstCustom, "New");
    manifest.insert("idleFile", "idle.mov");
    const QString package = fixture.source("New.buddyaction", manifest, {}, FixtureVideo{});

    InstallSeams seams;
    if (!test.failingCopy.isEmpty()) {
        seams.copyFile = [&test](const QString &from, const QString &to) -> std::optional<QString> {
            if (from.endsWith("/" + test.failingCopy)) {
                return QStringLiteral("No space left on device");
            }
            return copyPlainFile(from, to);
        };
    }
    if (test.change) {
        seams.reached = [&test, package](InstallStep step, const QString &staging) {
            if (step == test.step) {
                test.change(package, staging);
            }
        };
    }
    EXPECT_TRUE(matches(installPackage(package, fixture.library, seams), test.verdict));
    EXPECT_EQ(snapshot(fixture.library), before);
}

const auto fileSystemError = Verdict::failsWith(PackageFailure::Kind::fileSystem);

INSTANTIATE_TEST_SUITE_P(
    Injected, Faults,
    ::testing::Values(FaultCase{"copyOfIntroFails", "intro.mov", {}, nullptr, fileSystemError},
                      FaultCase{"copyOfLastFileFails", "idle.mov", {}, nullptr, fileSystemError},
                      FaultCase{"idleDisappearsAfterTheCheck",
                                {},
                                InstallStep::checkedSource,
                                [](const QString &s, const QString &) { QFile::remove(s + "/idle.mov"); },
                                fileSystemError},
                      FaultCase{"introBecomesALink",
                                {},
                                InstallStep::createdStaging,
                                [](const QString &s, const QString &) {
                                    QFile::rename(s + "/intro.mov", s + "/../elsewhere.mov");
                                    QFile::link(s + "/../elsewhere.mov", s + "/intro.mov");
                                },
                                fileSystemError},
                      FaultCase{"manifestNamesAnotherActionMidway",
                                {},
                                InstallStep::createdStaging,
                                [](const QString &s, const QString &) {
                                    QJsonObject m = customManifest(secondCustom, "Swapped");
                                    m.insert("idleFile", "idle.mov");
                                    writeManifest(s, m);
                                },
                                Verdict::fails(ActionPackageError::invalidManifest)},
                      FaultCase{"stagedVideoReplacedByOpaque",
                                {},
                                InstallStep::copied,
                                [](const QString &, const QString &staging) {
                                    writeVideo(staging + "/idle.mov", FixtureVideo{FixtureCodec::h264});
                                },
                                Verdict::fails(ActionPackageError::opaqueVideo)},
                      FaultCase{"stagedIdleReplacedByLink",
                                {},
                                InstallStep::copied,
                                [](const QString &, const QString &staging) {
                                    QFile::remove(staging + "/idle.mov");
                                    QFile::link(staging + "/intro.mov", staging + "/idle.mov");
                                },
                                Verdict::fails(ActionPackageError::missingVideo)}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

TEST(CopyPlainFile, CopiesBytesAndRefusesLinksAndSpecialFiles) {
    QTemporaryDir root;
    const QString file = root.filePath("file");
    writeBytes(file, "content");
    EXPECT_FALSE(copyPlainFile(file, root.filePath("copy")));
    QFile copy(root.filePath("copy"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "content");
    EXPECT_FALSE(QFileInfo(root.filePath("copy")).isSymLink());

    QFile::link(file, root.filePath("link"));
    EXPECT_TRUE(copyPlainFile(root.filePath("link"), root.filePath("fromLink")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("fromLink")));
    EXPECT_TRUE(copyPlainFile(root.path(), root.filePath("fromDirectory")));
    EXPECT_TRUE(copyPlainFile(root.filePath("missing"), root.filePath("fromMissing")));
    // Never writes through an existing target.
    EXPECT_TRUE(copyPlainFile(file, root.filePath("copy")));
}

TEST(MoveIntoPlace, MovesOrExchangesAtomically) {
    QTemporaryDir root;
    const QString staging = root.filePath(".staging");
    const QString target = root.filePath("water.buddyaction");
    QDir().mkdir(staging);
    writeBytes(staging + "/marker", "first");
    ASSERT_TRUE(moveIntoPlace(staging, target).ok());
    EXPECT_FALSE(QFileInfo::exists(staging));

    QDir().mkdir(staging);
    writeBytes(staging + "/marker", "second");
    ASSERT_TRUE(moveIntoPlace(staging, target).ok());
    QFile now(target + "/marker");
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    EXPECT_EQ(now.readAll(), "second");
    // The staging name now holds the replaced package, for the caller to remove.
    QFile old(staging + "/marker");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "first");

    const auto missing = moveIntoPlace(root.filePath("absent"), target);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(RemoveQuietly, RemovesTreesAndLinksWithoutFollowingThem) {
    QTemporaryDir root;
    const QString kept = root.filePath("kept");
    QDir().mkpath(kept);
    writeBytes(kept + "/file", "kept");
    const QString tree = root.filePath("tree");
    QDir().mkpath(tree + "/inner");
    QFile::link(kept, tree + "/inner/link");
    removeQuietly(tree);
    removeQuietly(root.filePath("never existed"));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(QFileInfo::exists(kept + "/file"));
}

TEST(InstallInBackground, RunsOffTheCallingThreadAndDeliversTheAction) {
    QTemporaryDir root;
    const QString package = makePackage(root.filePath("sources"), "A.buddyaction", customManifest());
    QFuture<InstallResult> future = installPackageInBackground(package, root.filePath("library"));
    future.waitForFinished();
    ASSERT_EQ(future.resultCount(), 1);
    const InstallResult result = future.result();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->rawValue(), firstCustom);
}

TEST(InstallInBackground, MakesTheQuickerPlaybackCopiesOfAProResPackageAndLeavesThePackageAsItWas) {
    QTemporaryDir root;
    FixtureVideo prores;
    prores.codec = FixtureCodec::prores4444;
    FixtureVideo animation; // already cheap to play: no copy
    QJsonObject manifest = customManifest();
    manifest.insert("idleFile", "idle.mov");
    const QString package = makePackage(root.filePath("sources"), "A.buddyaction", manifest, prores, animation);
    QFuture<InstallResult> future = installPackageInBackground(package, root.filePath("library"));
    future.waitForFinished();
    const InstallResult result = future.result();
    ASSERT_TRUE(result.ok()) << result.error();
    const std::optional<InstalledPackage> installed = installedPackage(*result, root.filePath("library"));
    ASSERT_TRUE(installed);
    const QDir directory(installed->directory);
    EXPECT_EQ(directory.entryList(QDir::Files | QDir::Hidden).size(), 3) << "nothing written into the package";
    const std::optional<QString> intro = playbackCopyStem(directory.filePath("intro.mov"));
    const std::optional<QString> idle = playbackCopyStem(directory.filePath("idle.mov"));
    ASSERT_TRUE(intro && idle);
    EXPECT_TRUE(QFileInfo(playbackCopyFile(*intro)).size() > 0);
    EXPECT_FALSE(QFileInfo::exists(playbackCopyFile(*idle)));
    EXPECT_TRUE(QFileInfo::exists(playbackPlainMarker(*idle)));
}

TEST(InstallInBackground, TheBackgroundPassRemovesOnlyOldCopiesOfVideosNoLongerInTheLibrary) {
    QTemporaryDir root;
    FixtureVideo prores;
    prores.codec = FixtureCodec::prores4444;
    const QString library = root.filePath("library");
    QFuture<InstallResult> future = installPackageInBackground(
        makePackage(root.filePath("sources"), "A.buddyaction", customManifest(), prores), library);
    future.waitForFinished();
    ASSERT_TRUE(future.result().ok()) << future.result().error();
    const std::optional<InstalledPackage> installed = installedPackage(*future.result(), library);
    ASSERT_TRUE(installed);
    const std::optional<QString> kept = playbackCopyStem(QDir(installed->directory).filePath("intro.mov"));
    ASSERT_TRUE(kept && QFileInfo::exists(playbackCopyFile(*kept)));

    const QString folder = playbackCopyFolder();
    const QString gone = "0123456789abcdef-0123456789abcdef0123456789abcdef";
    const QString beingMade = "fedcba9876543210-0123456789abcdef0123456789abcdef";
    struct Entry {
        QString name;
        bool old;
        bool remains;
    };
    const Entry entries[] = {
        {gone + ".mov", true, false},           // a removed package's copy
        {gone + ".plain", true, false},         // and its marker
        {gone + ".mov.part", true, false},      // a copy an ended run left half made
        {beingMade + ".mov.part", false, true}, // an import making one now, for a package the pass missed
        {"notes.txt", true, true},              // not one of ours
        {*kept + ".mov", true, true},           // the installed package's own copy
    };
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-3);
    for (const Entry &entry : entries) {
        QFile file(folder + "/" + entry.name);
        if (!file.exists()) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.close();
        }
        if (entry.old) {
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
            file.close();
        }
    }
    // The new file must be newer than the pass's start, as an import's would be.
    QThread::msleep(20);
    const QDateTime passStarted = QDateTime::currentDateTimeUtc().addMSecs(-10);
    QFile fresh(folder + "/" + beingMade + ".mov.part");
    ASSERT_TRUE(fresh.open(QIODevice::ReadWrite));
    ASSERT_TRUE(fresh.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime));
    fresh.close();

    removeOrphanedPlaybackCopies(library, passStarted);
    for (const Entry &entry : entries) {
        EXPECT_EQ(QFileInfo::exists(folder + "/" + entry.name), entry.remains) << entry.name.toStdString();
    }
    EXPECT_GT(QFileInfo(playbackCopyFile(*kept)).size(), 0);
}

} // namespace
