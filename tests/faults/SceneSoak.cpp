// Shows hundreds of scenes in one Restova process through its tray menu's previews,
// alternating a card and a video, closed by the menu's close command or by the next scene,
// and prints resident memory, threads and open files every 50 scenes.
//
//   restova-scene-soak [--scenes N] [--memory-as-figure-only]
//
// Needs an X display and a private session bus (dbus-run-session and
// tests/support/session.sh --x11). An action package with a 320x240 two-second video, its
// idle loop and end frame is installed into a fresh library so that its preview plays a
// video; the built-in water action shows a card unless built-in media are installed.
// Exits non-zero when memory grows past the 10th scene's value by more than 5 MiB, when the
// thread or file count differs from the 10th scene's, or when windows are left behind.
#include "faults/TrayDriver.h"
#include "shell/desktop/StatusNotifierWatcher.h"
#include "support/VideoFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

struct Usage {
    qint64 rssKiB = 0;
    int threads = 0; // less Qt's pool workers
    int files = 0;   // less their wake-up descriptors
    int pooled = 0;  // Qt's pool workers: started on demand, up to the pool's limit, retired after 30 s idle
};

Usage usageOf(qint64 pid) {
    Usage usage;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                usage.rssKiB = line.mid(6).trimmed().split(' ').first().toLongLong();
            } else if (line.startsWith("Threads:")) {
                usage.threads = line.mid(8).trimmed().toInt();
            }
        }
    }
    usage.files = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System |
                                                                                QDir::NoDotAndDotDot).size());
    // A pool that reaches its limit later in a run is not a leak (Qt 6.8 starts one more worker than 6.4 did).
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)") {
            ++usage.pooled;
        }
    }
    usage.threads -= usage.pooled;
    usage.files -= usage.pooled;
    return usage;
}

// Every window on the display, mapped or not: a scene that leaks a window adds to it.
int windowsOnDisplay() {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    xwininfo.waitForFinished(10000);
    static const QRegularExpression window(QStringLiteral("^\\s+0x[0-9a-f]+ "));
    int count = 0;
    for (const QString &line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split('\n')) {
        count += window.match(line).hasMatch() ? 1 : 0;
    }
    return count;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    int scenes = 300;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--scenes")); at >= 0 && at + 1 < arguments.size()) {
        scenes = arguments.at(at + 1).toInt();
        arguments.remove(at, 2);
    }
    // Memory is a figure for the full run; the short ctest run judges threads, files, windows and playback.
    const bool judgeMemory = !arguments.removeOne(QStringLiteral("--memory-as-figure-only"));
    if (!arguments.isEmpty() || scenes < 12) {
        std::fprintf(stderr, "usage: restova-scene-soak [--scenes N>=12] [--memory-as-figure-only]\n");
        return 2;
    }
    StatusNotifierWatcher watcher;
    if (!watcher.start()) {
        std::fprintf(stderr, "cannot own org.kde.StatusNotifierWatcher on the session bus\n");
        return 2;
    }
    QTemporaryDir home;
    const QProcessEnvironment environment = restovaEnvironment(home.path());

    const QString package = home.path() + QStringLiteral("/Soak.buddyaction");
    QDir().mkpath(package);
    const FixtureVideo clip{FixtureCodec::quickTimeAnimation, 320, 240, 2.0, 15};
    QFile manifest(package + QStringLiteral("/manifest.json"));
    if (writeFixtureVideo(package + QStringLiteral("/intro.mov"), clip) ||
        writeFixtureVideo(package + QStringLiteral("/idle.mov"), clip) || !manifest.open(QIODevice::WriteOnly) ||
        manifest.write(R"({"schemaVersion":2,"actionID":"custom-5d1f0c2a-8e4b-4b7a-9c3d-2f6e1a0b9c8d",)"
                       R"("introFile":"intro.mov","idleFile":"idle.mov","width":320,"height":240,)"
                       R"("names":{"zh":"浸泡","en":"Soak"},"ending":"stay"})") <= 0) {
        std::fprintf(stderr, "cannot write the test package\n");
        return 2;
    }
    manifest.close();
    QProcess pack;
    pack.setProcessEnvironment(environment);
    pack.start(QStringLiteral(RESTOVA_BINARY_DIR "/restova-pack"), {QStringLiteral("install"), package});
    if (!pack.waitForFinished(60000) || pack.exitCode() != 0) {
        std::fprintf(stderr, "cannot install the package: %s\n", pack.readAllStandardError().constData());
        return 2;
    }
    QProcess listing;
    listing.setProcessEnvironment(environment);
    listing.start(QStringLiteral(RESTOVA_BINARY_DIR "/restova-pack"), {QStringLiteral("list")});
    listing.waitForFinished(60000);
    const QString customTitle = QString::fromUtf8(listing.readAllStandardOutput()).section('\t', 1, 1);

    const int windowsBefore = windowsOnDisplay();
    QProcess restova;
    restova.setProcessEnvironment(environment);
    restova.start(QStringLiteral(RESTOVA_BINARY_DIR "/restova"), {});
    QByteArray log;
    QObject::connect(&restova, &QProcess::readyReadStandardError, [&] { log += restova.readAllStandardError(); });
    if (!restova.waitForStarted(10000) || !waitUntil([&] { return !watcher.items.isEmpty(); }, 30000)) {
        std::fprintf(stderr, "restova did not export its tray item\n");
        return 2;
    }
    const QString service = watcher.items.last();
    std::optional<MenuItem> menu;
    const MenuItem *card = nullptr;
    const MenuItem *video = nullptr;
    const MenuItem *close = nullptr;
    waitUntil(
        [&] {
            menu = menuLayout(service);
            if (!menu) {
                return false;
            }
            const MenuItem *preview = findItem(*menu, QStringLiteral("Preview Action"));
            close = findItem(*menu, QStringLiteral("Close Current Reminder"));
            card = video = nullptr;
            for (const MenuItem &item : preview ? preview->children : QList<MenuItem>{}) {
                card = item.label == QStringLiteral("Bring water") ? &item : card;
                video = item.label == customTitle ? &item : video;
            }
            return card && video && close;
        },
        30000);
    if (!card || !video || !close) {
        std::fprintf(stderr, "the menu has no previews of water and %s, or no close command\n", qPrintable(customTitle));
        return 2;
    }

    Usage tenth;
    int videoScenesPlayed = 0;
    int windowsAfterTenth = 0;
    int failures = 0;
    std::printf("scene  RSS(MiB)  threads  files\n");
    for (int scene = 1; scene <= scenes; ++scene) {
        const bool playsVideo = scene % 2 == 0;
        const int shownBefore = log.count("Restova showed ");
        const int playingBefore = log.count("Restova playing ");
        click(service, (playsVideo ? video : card)->id);
        if (!waitUntil([&] { return log.count("Restova showed ") > shownBefore; }, 20000)) {
            std::fprintf(stderr, "scene %d was not shown; restova %s; its log ends:\n%s\n", scene,
                         restova.state() == QProcess::Running ? "still runs" : "has ended",
                         log.right(2000).constData());
            return 1;
        }
        // Let a video reach its idle loop before the scene goes.
        pump(playsVideo ? 1200 : 300);
        videoScenesPlayed += playsVideo && log.count("Restova playing ") > playingBefore ? 1 : 0;
        // Every third scene is closed from the menu, the others are replaced by the next scene;
        // figures are taken with no scene on screen.
        const bool measured = scene == 10 || scene % 50 == 0 || scene == scenes;
        const bool closeFromMenu = scene % 3 == 0 || measured;
        if (closeFromMenu) {
            click(service, close->id);
            pump(400);
        }
        if (scene == 10) {
            tenth = usageOf(restova.processId());
            windowsAfterTenth = windowsOnDisplay();
        }
        if (measured) {
            const Usage now = usageOf(restova.processId());
            std::printf("%5d  %8.1f  %7d  %5d\n", scene, now.rssKiB / 1024.0, now.threads, now.files);
            std::fflush(stdout);
        }
    }
    pump(1000);
    const Usage last = usageOf(restova.processId());
    const int windowsAtEnd = windowsOnDisplay();
    std::printf("after the last scene: RSS %.1f MiB (10th %.1f MiB, growth %.1f MiB), threads %d (10th %d), "
                "files %d (10th %d), pool workers %d (10th %d), windows on the display %d (after the 10th %d, before "
                "start %d); %d of %d video scenes played\n",
                last.rssKiB / 1024.0, tenth.rssKiB / 1024.0, (last.rssKiB - tenth.rssKiB) / 1024.0, last.threads,
                tenth.threads, last.files, tenth.files, last.pooled, tenth.pooled, windowsAtEnd, windowsAfterTenth,
                windowsBefore, videoScenesPlayed, scenes / 2);
    failures += judgeMemory && last.rssKiB > tenth.rssKiB + 5 * 1024 ? 1 : 0;
    failures += last.threads != tenth.threads ? 1 : 0;
    failures += last.files != tenth.files ? 1 : 0;
    failures += last.pooled > std::max(tenth.pooled, 2 * QThread::idealThreadCount()) ? 1 : 0;
    failures += windowsAtEnd != windowsAfterTenth ? 1 : 0;
    // Half the scenes are the video action's; each must have played, not fallen back to a card.
    failures += videoScenesPlayed != scenes / 2 ? 1 : 0;
    restova.terminate();
    restova.waitForFinished(10000);
    return failures == 0 ? 0 : 1;
}
