// Start-up with a hostile library: 20 valid packages among 1,000 garbage entries of every kind.
// Prints the time to list the library, and the real program's time from exec to its first save.
#include "faults/HostileLibrary.h"
#include "packages/ActionLibrary.h"
#include "support/VideoFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Timing {
    double medianMs;
    double minMs;
    double maxMs;
};

Timing summarize(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.front(), samples.back()};
}

void print(const char *what, const Timing &timing, int runs) {
    std::printf("%-60s median %8.2f ms  min %8.2f ms  max %8.2f ms  (%d runs)\n", what, timing.medianMs,
                timing.minMs, timing.maxMs, runs);
}

bool makeValidPackages(const QString &library, int count, const QString &video) {
    for (int i = 0; i < count; ++i) {
        const QString raw = QStringLiteral("custom-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString directory = library + QLatin1Char('/') + raw + QStringLiteral(".buddyaction");
        QDir().mkpath(directory);
        const QJsonObject manifest{{"schemaVersion", 2}, {"actionID", raw}, {"introFile", "intro.mov"},
                                   {"width", 64}, {"height", 48},
                                   {"names", QJsonObject{{"zh", QStringLiteral("动作 %1").arg(i)},
                                                         {"en", QStringLiteral("Action %1").arg(i)}}},
                                   {"ending", "stay"}};
        QFile file(directory + QStringLiteral("/manifest.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(manifest).toJson()) <= 0 ||
            !QFile::copy(video, directory + QStringLiteral("/intro.mov"))) {
            return false;
        }
    }
    return true;
}

// From exec until the settings file exists: the start-up sequence has loaded the library and the schedule.
std::optional<double> programStartUp(const QString &home) {
    QDir(home + QStringLiteral("/.config")).removeRecursively();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    const QString settings = home + QStringLiteral("/.config/Velmora/Restova.conf");
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(RESTOVA_BINARY_DIR "/restova"), {});
    QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(settings) && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        QThread::usleep(500);
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    const bool saved = QFileInfo::exists(settings);
    process.kill();
    process.waitForFinished(5000);
    if (!saved) {
        std::fprintf(stderr, "restova did not save: %s\n", process.readAllStandardError().constData());
        return std::nullopt;
    }
    return elapsed;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    QTemporaryDir root;
    const QString home = root.path() + QStringLiteral("/home");
    const QString library = home + QStringLiteral("/.local/share/Velmora/Actions");
    QDir().mkpath(home + QStringLiteral("/run"));
    const QString video = root.path() + QStringLiteral("/small.mov");
    if (const auto problem = writeFixtureVideo(video, FixtureVideo{})) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 1;
    }
    if (!makeValidPackages(library, 20, video) || addGarbageEntries(library, 1000) != 1000) {
        std::fprintf(stderr, "cannot build the library\n");
        return 1;
    }

    std::vector<double> listing;
    qsizetype listed = 0;
    for (int run = 0; run < 30; ++run) {
        QElapsedTimer timer;
        timer.start();
        listed = orderedModes(installedManifests(library)).size();
        listing.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    print("list 20 packages among 1,000 garbage entries", summarize(listing), 30);
    if (listed != 24) {
        std::fprintf(stderr, "expected 24 actions, listed %lld\n", static_cast<long long>(listed));
        return 1;
    }

    std::vector<double> startUps;
    for (int run = 0; run < 7; ++run) {
        const auto elapsed = programStartUp(home);
        if (!elapsed) {
            return 1;
        }
        startUps.push_back(*elapsed);
    }
    const Timing startUp = summarize(startUps);
    print("restova start-up to its first save, hostile library", startUp, 7);
    std::printf("goal: start-up under 200 ms: %s\n", startUp.medianMs < 200 ? "met" : "NOT met");
    return 0;
}
