// What a repainted frame costs before any of its pixels: the program's own full-display panels, one per screen,
// each repainting a small square at the idle loop's frame rate, with the CPU of the program, the X server and the
// compositor over the same seconds, as restova_playback_bench prints them. A companion's idle loop on the same
// panels cannot cost less than this at the same frame rate, however little of it changes.
//
//   restova-repaint-floor [--screens N] [--seconds S] [--size PIXELS] [--fps F] [--one-clock] [--latency N]
//
// --one-clock drives every panel's square from one timer, so that their frames reach the X server and the
// compositor together. --latency N instead changes the squares N times, a while apart, and prints how long each
// change takes from the repaint to the root window (read every 2 ms, as restova-scene-bench reads a preview's
// first frame): the least a frame sent on these panels can take to be seen.
//
// Run it inside tests/support/session.sh --x11, which exports RESTOVA_DESKTOP_XSERVER_PID and
// RESTOVA_DESKTOP_COMPOSITOR_PID.

#include "desktop/x11/ReminderPanel.h"
#include "ProcessCpu.h"
#include "RootGrab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A square whose colour changes at every tick, so every frame really differs from the one before.
class Square : public QWidget {
public:
    using QWidget::QWidget;
    void step() {
        ++frame;
        update();
    }
    long painted = 0;
    QRect globalArea() const { return QRect(mapToGlobal(QPoint()), size()); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), QColor::fromHsv(int(frame * 7 % 360), 200, 230, 220));
        ++painted;
    }

private:
    long frame = 0;
};

} // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    int screenCount = 2;
    double seconds = 20;
    int side = 8;
    double fps = 30;
    bool oneClock = false;
    int latencyChanges = 0;
    QStringList arguments = application.arguments();
    if (arguments.removeAll(QStringLiteral("--one-clock")) > 0) {
        oneClock = true;
    }
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--screens") {
            screenCount = arguments[i + 1].toInt();
        } else if (arguments[i] == "--seconds") {
            seconds = arguments[i + 1].toDouble();
        } else if (arguments[i] == "--size") {
            side = arguments[i + 1].toInt();
        } else if (arguments[i] == "--fps") {
            fps = arguments[i + 1].toDouble();
        } else if (arguments[i] == "--latency") {
            latencyChanges = arguments[i + 1].toInt();
        }
    }
    const QList<QScreen *> screens = QGuiApplication::screens().mid(0, screenCount);
    if (screens.size() < screenCount || side < 1 || fps <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: restova-repaint-floor [--screens N] [--seconds S] [--size PIXELS] [--fps F] "
                             "[--one-clock] [--latency N]\n");
        return 2;
    }
    std::vector<std::unique_ptr<ReminderPanel>> panels;
    std::vector<Square *> squares;
    std::vector<std::unique_ptr<QTimer>> clocks;
    for (QScreen *screen : screens) {
        panels.emplace_back(ReminderPanel::prepared(screen, screen->geometry()));
        ReminderPanel *panel = panels.back().get();
        auto *square = new Square(panel);
        // About where a companion stands: towards the lower right.
        square->setGeometry(panel->width() * 3 / 4, panel->height() * 3 / 5, side, side);
        square->show();
        panel->show();
        squares.push_back(square);
        if (oneClock && !clocks.empty()) {
            QObject::connect(clocks.front().get(), &QTimer::timeout, square, &Square::step);
            continue;
        }
        // A clock per panel, as each panel's player has its own.
        auto clock = std::make_unique<QTimer>();
        clock->setTimerType(Qt::PreciseTimer);
        clock->setInterval(int(1000 / fps));
        QObject::connect(clock.get(), &QTimer::timeout, square, &Square::step);
        clocks.push_back(std::move(clock));
    }
    if (latencyChanges > 0) {
        const std::optional<X11Root> x11 = x11Root(application);
        if (!x11) {
            std::fprintf(stderr, "restova-repaint-floor --latency needs an X display\n");
            return 2;
        }
        const auto [connection, root] = *x11;
        QTimer::singleShot(2000, [&] {
            std::vector<std::vector<double>> latencies(squares.size());
            for (int change = 0; change < latencyChanges; ++change) {
                std::vector<QImage> before;
                for (const Square *square : squares) {
                    before.push_back(grabRoot(connection, root, square->globalArea()));
                }
                QElapsedTimer since;
                since.start();
                for (Square *square : squares) {
                    square->step();
                    square->repaint(); // painted and sent now, as a frame is
                }
                std::vector<double> seen(squares.size(), -1);
                while (since.elapsed() < 1000 && std::count(seen.begin(), seen.end(), -1.0) > 0) {
                    for (size_t i = 0; i < squares.size(); ++i) {
                        if (seen[i] < 0 && grabRoot(connection, root, squares[i]->globalArea()) != before[i]) {
                            seen[i] = double(since.nsecsElapsed()) / 1e6;
                        }
                    }
                    QThread::usleep(2000);
                }
                for (size_t i = 0; i < squares.size(); ++i) {
                    latencies[i].push_back(seen[i]);
                }
                QThread::msleep(150);
            }
            std::printf("floor latency   ");
            for (size_t i = 0; i < latencies.size(); ++i) {
                std::vector<double> &times = latencies[i];
                std::sort(times.begin(), times.end());
                std::printf(" display %zu %.1f ms (%.1f-%.1f)", i + 1, times[times.size() / 2], times.front(),
                            times.back());
            }
            std::printf(", from a repaint to the root window, median of %d (a change not seen in 1 s: -1)\n",
                        latencyChanges);
            std::fflush(stdout);
            application.quit();
        });
        return application.exec();
    }
    const QByteArray serverPid = qgetenv("RESTOVA_DESKTOP_XSERVER_PID");
    const QByteArray compositorPid = qgetenv("RESTOVA_DESKTOP_COMPOSITOR_PID");
    double cpuAtStart = 0, serverAtStart = 0, compositorAtStart = 0, loadAtStart = 0;
    long paintedAtStart = 0;
    QElapsedTimer wall;
    auto painted = [&] {
        long sum = 0;
        for (const Square *square : squares) {
            sum += square->painted;
        }
        return sum;
    };
    for (auto &clock : clocks) {
        clock->start();
    }
    // Two seconds to settle: the panels' first paints and the compositor's first full repaint are not counted.
    QTimer::singleShot(2000, [&] {
        wall.start();
        cpuAtStart = cpuSeconds();
        serverAtStart = processCpuSeconds(serverPid);
        compositorAtStart = processCpuSeconds(compositorPid);
        loadAtStart = loadAverage();
        paintedAtStart = painted();
    });
    QTimer::singleShot(int((2 + seconds) * 1000), [&] {
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        const double cpu = cpuSeconds() - cpuAtStart;
        const double server = processCpuSeconds(serverPid) - serverAtStart;
        const double compositor = processCpuSeconds(compositorPid) - compositorAtStart;
        std::printf("panels           %d full-display panels, a %dx%d square repainted %.0f times a second on each\n",
                    screenCount, side, side, fps);
        std::printf("frames           %ld painted over %.1f s\n", painted() - paintedAtStart, elapsed);
        if (serverPid.isEmpty() || server < 0) {
            std::printf("floor CPU        restova %.1f %% of a core; X server unknown (run in tests/support/session.sh --x11)\n",
                        100.0 * cpu / elapsed);
        } else {
            std::printf("floor CPU        %.1f %% of a core: restova %.1f %%, X server %.1f %%, compositor %s\n",
                        100.0 * (cpu + server + std::max(0.0, compositor)) / elapsed, 100.0 * cpu / elapsed,
                        100.0 * server / elapsed,
                        compositor < 0 ? "none"
                                       : qPrintable(QString::number(100.0 * compositor / elapsed, 'f', 1) + " %"));
        }
        std::printf("load average     %.2f at the start, %.2f at the end (2 cores)\n", loadAtStart, loadAverage());
        std::fflush(stdout);
        application.quit();
    });
    return application.exec();
}
