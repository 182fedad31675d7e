// The real program on a desktop of its own (tests/support/session.sh --x11, a private session bus), measured from
// outside:
//   --case preview  `restova --preview-water` handed to the running program: milliseconds from the moment the
//                   preview fires (one second after the request passed the session bus, seen by dbus-monitor) until
//                   the figure first changes on each display, read from the root window every two milliseconds;
//                   then the program's peak RSS with the companion on screen (the playback benchmark's own figure
//                   leaves out what the program adds)
//   --case locked   a companion on screen, then a screen saver on the session bus (this program's own) says the
//                   screen is locked: the program's CPU and wakeups a second over S seconds while locked
//   --case away     a companion on screen, then nobody touches the desktop for five minutes (the threshold for
//                   away): the same figures over S seconds once the program has seen it; takes over six minutes
//   --case idle     the program with no scene: the same figures, the floor under the locked and away ones
//
//   restova-scene-bench --program build/restova --case preview|locked|away|idle [--seconds 60]
//
// HOME and the XDG folders should be fresh (the caller makes them); the program is told it has been run before.
#include "ProcessCpu.h"
#include "RootGrab.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

namespace {

// org.freedesktop.ScreenSaver as a locker offers it: GetActive and ActiveChanged.
class ScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    bool active = false;
public Q_SLOTS:
    bool GetActive() const { return active; }
Q_SIGNALS:
    void ActiveChanged(bool active);
};

// The part of each display where the built-in figure stands (see the built-in media's layout).
QList<QRect> figureAreas() {
    QList<QRect> areas;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect monitor = screen->geometry();
        const double scale = std::max(monitor.width() / 1920.0, monitor.height() / 1080.0);
        const QPointF origin(monitor.x() + (monitor.width() - 1920 * scale) / 2,
                             monitor.y() + (monitor.height() - 1080 * scale) / 2);
        areas << (QRectF(origin + QPointF(1180, 540) * scale, QSizeF(560, 420) * scale).toAlignedRect() & monitor);
    }
    return areas;
}

// Context switches of each of the process's threads (a wakeup or a preemption each), by thread id.
std::map<QString, long long> switches(qint64 pid) {
    std::map<QString, long long> counts;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches") || line.startsWith("nonvoluntary_ctxt_switches")) {
                counts[task] += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
    }
    return counts;
}

// The most memory the process has held so far (VmHWM), in kilobytes; -1 when it cannot be read.
long long peakKilobytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// The wall clock dbus-monitor stamps its messages with, in seconds.
double realSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// When a later start's request to the running program passed the session bus, as dbus-monitor saw it.
class RequestWatch {
public:
    RequestWatch() {
        monitor.start(QStringLiteral("dbus-monitor"),
                      {QStringLiteral("--session"), QStringLiteral("--monitor"),
                       QStringLiteral("type='method_call',interface='io.velmora.Restova',member='HandleLaunchArguments'")});
        // Watching once it has said which name it got (its first lines).
        ready = monitor.waitForStarted(3000) && readUntil("member=NameLost", 3000);
    }
    ~RequestWatch() {
        monitor.kill();
        monitor.waitForFinished(1000);
    }
    std::optional<double> seenAt() {
        if (!ready || !readUntil("member=HandleLaunchArguments", 1000)) {
            return std::nullopt;
        }
        const qsizetype at = output.indexOf("method call time=");
        const QByteArray stamp = output.mid(at + 17, output.indexOf(' ', at + 17) - at - 17);
        bool ok = false;
        const double seconds = stamp.toDouble(&ok);
        return ok ? std::optional(seconds) : std::nullopt;
    }

private:
    bool readUntil(const char *text, int milliseconds) {
        QElapsedTimer waited;
        waited.start();
        while (!output.contains(text) && waited.elapsed() < milliseconds) {
            monitor.waitForReadyRead(50);
            output += monitor.readAllStandardOutput();
        }
        return output.contains(text);
    }
    QProcess monitor;
    QByteArray output;
    bool ready = false;
};

// The switches made between two counts: a thread that ended meanwhile is left out, one that began counts whole.
long long switchesBetween(const std::map<QString, long long> &before, const std::map<QString, long long> &after) {
    long long total = 0;
    for (const auto &[task, count] : after) {
        const auto found = before.find(task);
        total += count - (found == before.end() ? 0 : found->second);
    }
    return total;
}

void wait(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

void printUse(const char *label, qint64 pid, double seconds) {
    const QByteArray id = QByteArray::number(pid);
    const double cpuBefore = processCpuSeconds(id);
    const auto switchesBefore = switches(pid);
    wait(int(seconds * 1000));
    const double cpu = processCpuSeconds(id) - cpuBefore;
    const double wakeups = double(switchesBetween(switchesBefore, switches(pid))) / seconds;
    std::printf("%s: restova CPU %.3f %% of a core, %.2f wakeups/s over %.0f s (load %.2f)\n", label,
                100.0 * cpu / seconds, wakeups, seconds, loadAverage());
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication application(argc, argv);
    QString program;
    QString mode;
    double seconds = 60;
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--program")) {
            program = arguments[i + 1];
        } else if (arguments[i] == QLatin1String("--case")) {
            mode = arguments[i + 1];
        } else if (arguments[i] == QLatin1String("--seconds")) {
            seconds = arguments[i + 1].toDouble();
        }
    }
    if (program.isEmpty() ||
        !QStringList{QStringLiteral("preview"), QStringLiteral("locked"), QStringLiteral("away"), QStringLiteral("idle")}
             .contains(mode)) {
        std::fprintf(stderr,
                     "usage: restova-scene-bench --program PATH --case preview|locked|away|idle [--seconds S]\n");
        return 2;
    }
    const std::optional<X11Root> x11 = x11Root(application);
    if (!x11) {
        std::fprintf(stderr, "restova-scene-bench needs an X display\n");
        return 2;
    }
    const auto [connection, root] = *x11;

    // On the bus before the program starts, so that it chooses this screen saver as a lock source.
    ScreenSaver screenSaver;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))) {
        std::fprintf(stderr, "restova-scene-bench could not own org.freedesktop.ScreenSaver\n");
        return 1;
    }
    const QString config = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora"));
    QDir().mkpath(config);
    QFile settings(config + QStringLiteral("/Restova.conf"));
    if (settings.open(QIODevice::WriteOnly)) {
        settings.write("[General]\nschedule.paused.v2=false\n");
        settings.close();
    }

    QProcess restova;
    restova.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    restova.start(program, {});
    if (!restova.waitForStarted()) {
        std::fprintf(stderr, "could not start %s\n", qPrintable(program));
        return 1;
    }
    wait(4000); // the start's own work is over
    const auto handOver = [&] {
        QProcess second;
        second.start(program, {QStringLiteral("--preview-water")});
        second.waitForFinished(10000);
    };

    if (mode == QLatin1String("idle")) {
        printUse("no scene", restova.processId(), seconds);
    } else if (mode == QLatin1String("preview")) {
        const QList<QRect> areas = figureAreas();
        QList<QImage> before;
        for (const QRect &area : areas) {
            before << grabRoot(connection, root, area);
        }
        // The preview fires one second after the running program got the request, which the bus's monitor sees
        // pass; the second program's own return comes later (it still tears down its application), and counting
        // from it would hide that part of the wait.
        RequestWatch request;
        handOver();
        QElapsedTimer sinceHandOver;
        sinceHandOver.start();
        QList<double> firstChange(areas.size(), -1);
        while (sinceHandOver.elapsed() < 4000 && std::count(firstChange.begin(), firstChange.end(), -1) > 0) {
            for (int i = 0; i < areas.size(); ++i) {
                if (firstChange[i] < 0 && grabRoot(connection, root, areas[i]) != before[i]) {
                    firstChange[i] = realSeconds();
                }
            }
            QThread::usleep(2000);
        }
        const std::optional<double> requested = request.seenAt();
        if (requested) {
            std::printf("preview handed over: first frame after it fires (1 s after the request passed the bus):");
        } else {
            std::printf("preview handed over: first frame after it fires (1 s after the hand-over returned; the bus "
                        "could not be watched):");
        }
        const double fired = requested.value_or(realSeconds() - sinceHandOver.nsecsElapsed() / 1e9) + 1.0;
        for (int i = 0; i < areas.size(); ++i) {
            if (firstChange[i] < 0) {
                std::printf(" display %d none", i + 1);
            } else {
                std::printf(" display %d %.1f ms", i + 1, (firstChange[i] - fired) * 1000.0);
            }
        }
        std::printf(" (load %.2f)\n", loadAverage());
        // The whole scene as the user meets it: the intro, then the idle loop on both displays.
        wait(std::max<qint64>(0, 10000 - sinceHandOver.elapsed()));
        std::printf("preview peak RSS %.1f MB, the program's most (VmHWM) by 9 s into the scene\n",
                    double(peakKilobytes(restova.processId())) / 1024.0);
    } else if (mode == QLatin1String("away")) {
        // Nothing has touched this desktop since its X server started, a little before this program: five minutes
        // from now the user is away, and the program sees it at its next look (every 10 s with a companion).
        handOver();
        wait(5 * 60 * 1000 + 15000);
        printUse("away, companion on screen", restova.processId(), seconds);
    } else {
        handOver();
        wait(10000); // the intro has given way to the idle loop
        screenSaver.active = true;
        Q_EMIT screenSaver.ActiveChanged(true);
        wait(2000);
        printUse("locked, companion on screen", restova.processId(), seconds);
        screenSaver.active = false;
        Q_EMIT screenSaver.ActiveChanged(false);
    }
    restova.terminate();
    restova.waitForFinished(5000);
    return 0;
}

#include "SceneBench.moc"
