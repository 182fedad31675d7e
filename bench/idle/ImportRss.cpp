// Idle memory of the real program before and after a package is imported through its own tray menu and the
// desktop portal's folder chooser, as a user imports one: RSS and the FFmpeg libraries mapped, each a while after
// the program settled. The package is a QuickTime Animation one made with restova-pack new from a transparent GIF.
//
//   restova-import-rss-bench [--program build/restova] [--settle 25]
//
// Needs an X desktop and a private session bus, and acts as the tray host itself:
// tests/support/session.sh --bus --x11 --no-tray.
#include "faults/TrayDriver.h"
#include "shell/desktop/StatusNotifierWatcher.h"
#include "support/FakePortal.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Returns what the program printed, or an empty string if it crashed or exited with an error. A
// program that prints nothing on success looks the same, so its caller needs another check. An
// empty environment lets the child inherit this process's own.
QString run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {}) {
    QProcess process;
    if (!environment.isEmpty()) {
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    process.waitForFinished(120000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
               ? QString::fromLocal8Bit(process.readAllStandardOutput())
               : QString();
}

struct Footprint {
    double mebibytes = 0;
    int ffmpegLibraries = 0;
};

// Reads the figures from /proc, so the process must still be running. A file that cannot be opened
// leaves its figure at 0.
Footprint footprint(qint64 pid) {
    Footprint measured;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                // The line holds a label, padding, a number and a unit. Cutting the six characters
                // of the label and taking the first word of the rest leaves the number in KiB:
                // 123456 becomes 120.6 MiB.
                measured.mebibytes = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            }
        }
    }
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (maps.open(QIODevice::ReadOnly)) {
        // A library is mapped in several pieces with a line for each, so the set of paths counts
        // it once.
        QSet<QByteArray> libraries;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const QByteArray path = line.mid(line.lastIndexOf(' ') + 1);
            if (path.contains("libavcodec") || path.contains("libavformat") || path.contains("libavutil")) {
                libraries.insert(path);
            }
        }
        measured.ffmpegLibraries = int(libraries.size());
    }
    return measured;
}

// Returns 1 so that main can report and leave in one statement.
int fail(const char *what, const QString &detail = {}) {
    std::fprintf(stderr, "restova-import-rss-bench: %s %s\n", what, qPrintable(detail));
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication application(argc, argv);
    QString program = QStringLiteral(RESTOVA_BINARY_DIR "/restova");
    int settle = 25;
    const QStringList arguments = application.arguments();
    // Options come in pairs of name and value, hence the step of two; a name without a value at
    // the end is ignored.
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--program")) {
            program = arguments[i + 1];
        } else if (arguments[i] == QLatin1String("--settle")) {
            settle = arguments[i + 1].toInt();
        }
    }
    StatusNotifierWatcher watcher;
    // The watcher must own its name before Restova starts, so that the tray item finds a host to
    // register with.
    if (!watcher.start()) {
        return fail("cannot own org.kde.StatusNotifierWatcher on the session bus");
    }
    // A named connection of its own keeps the portal a separate peer on the bus from the default
    // connection.
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    FakeFileChooserPortal portal(portalBus);
    if (!portal.offer()) {
        return fail("cannot offer the portal");
    }
    QTemporaryDir home;
    const QProcessEnvironment environment = restovaEnvironment(home.path());
    const QString gif = home.filePath(QStringLiteral("wave.gif"));
    // Draws a disc of radius 50 on a clear canvas, its centre moving from x = 100 at T = 0 towards
    // 100 + 120 * 2 / 2 = 220 at two seconds. The result is not looked at, since ffmpeg prints
    // nothing here on success; the check below asks whether the file exists.
    run(QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-f", "lavfi", "-i",
         "color=c=black@0.0:s=320x320:r=15:d=2,format=rgba,geq=r='255':g='128':b='0':"
         "a='if(lt(hypot(X-(100+120*T/2),Y-160),50),255,0)',split[a][b];[a]palettegen=reserve_transparent=1[p];"
         "[b][p]paletteuse=alpha_threshold=128",
         "-f", "gif", gif});
    const QString package = home.filePath(QStringLiteral("Wave.buddyaction"));
    // Taken from the folder of the measured program, so --program selects both.
    const QString pack = QFileInfo(program).dir().filePath(QStringLiteral("restova-pack"));
    if (!QFile::exists(gif) ||
        run(pack, {"new", package, "--intro", gif, "--idle", gif, "--end", "last", "--name-en", "Wave", "--name-zh",
                   "挥手"},
            environment)
            .isEmpty()) {
        return fail("could not make the package with", pack);
    }
    // Set before the import command is clicked, so the chooser has its answer ready.
    portal.folder = package;

    QProcess restova;
    restova.setProcessEnvironment(environment);
    restova.setProcessChannelMode(QProcess::MergedChannels);
    // Keeps both output streams of Restova for the failure messages.
    QByteArray log;
    QObject::connect(&restova, &QProcess::readyRead, [&] { log += restova.readAll(); });
    restova.start(program, {});
    // Once Restova has started, each way out of main calls this first, so no copy is left running.
    const auto stop = [&restova] { stopProgram(restova); };
    if (!restova.waitForStarted(10000) || !waitUntil([&] { return !watcher.items.isEmpty(); }, 30000)) {
        stop();
        return fail("restova did not export its tray item", QString::fromLocal8Bit(log));
    }
    const QString service = watcher.items.last();
    // This process is itself the tray host and the portal, so it goes on handling events while
    // Restova settles instead of sleeping.
    pump(settle * 1000);
    const Footprint before = footprint(restova.processId());

    const std::optional<MenuItem> import = waitForItem(service, QStringLiteral("Import Action Package…"), 30000);
    if (!import) {
        stop();
        return fail("the menu has no import command");
    }
    click(service, import->id);
    // Two things must hold: the action appears in the preview submenu, which shows the package was
    // installed, and the portal was asked exactly once, which shows the import went through the
    // chooser.
    if (!waitForItem(service, QStringLiteral("Wave"), 60000, QStringLiteral("Preview Action")) || portal.calls != 1) {
        stop();
        return fail("the import did not install the package", QString::fromLocal8Bit(log));
    }
    // Alerts are answered before the second settling time, so the memory is read with the import
    // finished, after as long a wait as the first reading had.
    answerAlertsWithReturn();
    pump(settle * 1000);
    // Read before stop, because the process's /proc entries vanish with it.
    const Footprint after = footprint(restova.processId());
    stop();
    std::printf("before import    %.1f MiB, %d FFmpeg libraries mapped\n", before.mebibytes, before.ffmpegLibraries);
    // The difference is printed with its sign: 120.5 before and 121.2 after gives +0.7. The goal
    // is there to compare with and does not change the exit code.
    std::printf("after import     %.1f MiB, %d FFmpeg libraries mapped (%+.1f MiB; goal within 1 MiB)\n",
                after.mebibytes, after.ffmpegLibraries, after.mebibytes - before.mebibytes);
    return 0;
}
