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
#include <ctime>
#include <unistd.h>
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

// CPU time a process has used so far (user and system), in milliseconds.
double cpuMilliseconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    // After the command name: state is field 3, utime 14 and stime 15 of the whole line.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct StartUp {
    double wallMs;
    double cpuMs;
};

// From exec until the settings file exists: the start-up sequence has loaded the library and the schedule.
std::optional<StartUp> programStartUp(const QString &home) {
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
    const double cpu = cpuMilliseconds(process.processId());
    const bool saved = QFileInfo::exists(settings);
    process.kill();
    process.waitForFinished(5000);
    if (!saved) {
        std::fprintf(stderr, "restova did not save: %s\n", process.readAllStandardError().constData());
        return std::nullopt;
    }
    return StartUp{elapsed, cpu};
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
    std::vector<double> listingCpu;
    qsizetype listed = 0;
    for (int run = 0; run < 30; ++run) {
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpu = std::clock();
        listed = orderedModes(installedManifests(library)).size();
        listingCpu.push_back(double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC);
        listing.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    print("list 20 packages among 1,000 garbage entries (wall)", summarize(listing), 30);
    print("list 20 packages among 1,000 garbage entries (CPU)", summarize(listingCpu), 30);
    if (listed != 24) {
        std::fprintf(stderr, "expected 24 actions, listed %lld\n", static_cast<long long>(listed));
        return 1;
    }

    // The same start-up with an empty library shows what the hostile entries add.
    const QString emptyHome = root.path() + QStringLiteral("/empty");
    QDir().mkpath(emptyHome + QStringLiteral("/run"));
    Timing hostile{};
    for (const auto &[label, folder] : {std::pair{"restova start-up to its first save, hostile library", home},
                                        std::pair{"restova start-up to its first save, empty library", emptyHome}}) {
        std::vector<double> wall;
        std::vector<double> cpu;
        for (int run = 0; run < 7; ++run) {
            const auto startUp = programStartUp(folder);
            if (!startUp) {
                return 1;
            }
            wall.push_back(startUp->wallMs);
            cpu.push_back(startUp->cpuMs);
        }
        print(qPrintable(QString::fromLatin1(label) + QStringLiteral(" (wall)")), summarize(wall), 7);
        print(qPrintable(QString::fromLatin1(label) + QStringLiteral(" (CPU)")), summarize(cpu), 7);
        if (folder == home) {
            hostile = summarize(wall);
        }
    }
    std::printf("goal: start-up with the hostile library under 200 ms (wall, median): %s\n",
                hostile.medianMs < 200 ? "met" : "NOT met");
    return 0;
}
