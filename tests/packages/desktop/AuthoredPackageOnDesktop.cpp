// A transparent GIF, as an author has one, made into a package with restova-pack new, imported through
// Restova's own import command (its tray menu and the desktop portal's folder chooser) and previewed:
// the figure must stand in the lower right of both displays, where restova-pack placed it, and nothing
// else of the desktop may change. Exits non-zero when it does not; the screenshot stays in the build tree.
//
// Needs an X desktop and a private session bus: tests/support/session.sh --bus --x11 --no-tray.
#include "faults/TrayDriver.h"
#include "shell/desktop/StatusNotifierWatcher.h"
#include "support/FakePortal.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

const QColor orange(255, 128, 0);

QString run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {},
            int *exitCode = nullptr) {
    QProcess process;
    if (!environment.isEmpty()) {
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    process.waitForFinished(120000);
    if (exitCode) {
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
}

bool near(QRgb pixel, const QColor &color, int tolerance) {
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance &&
           std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

// Where a rectangle of a 1920 × 1080 frame lands on a monitor: aspect fill, centred, cropped.
QRect onMonitor(const QRect &monitor, const QRect &inFrame) {
    const double scale = std::max(monitor.width() / 1920.0, monitor.height() / 1080.0);
    const QPointF origin(monitor.x() + (monitor.width() - 1920 * scale) / 2,
                         monitor.y() + (monitor.height() - 1080 * scale) / 2);
    return QRectF(origin + QPointF(inFrame.topLeft()) * scale, QSizeF(inFrame.size()) * scale).toAlignedRect();
}

// The program's visible windows that are not full-monitor panels (an alert, the menu window).
QList<QRect> otherWindows(const QList<QRect> &monitors) {
    QList<QRect> windows;
    const QStringList ids = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "restova"})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString info = run(QStringLiteral("xwininfo"), {"-id", id.trimmed()});
        const auto number = [&info](const char *label) {
            const auto match =
                QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
            return match.hasMatch() ? match.captured(1).toInt() : 0;
        };
        const QRect geometry(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                             number("Height"));
        if (!monitors.contains(geometry) && geometry.width() > 1) {
            windows << geometry.marginsAdded(QMargins(12, 40, 12, 12));
        }
    }
    return windows;
}

int fail(const char *what, const QString &detail = {}) {
    std::fprintf(stderr, "FAIL: %s %s\n", what, qPrintable(detail));
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication application(argc, argv);
    StatusNotifierWatcher watcher;
    if (!watcher.start()) {
        return fail("cannot own org.kde.StatusNotifierWatcher on the session bus");
    }
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    FakeFileChooserPortal portal(portalBus);
    if (!portal.offer()) {
        return fail("cannot offer the portal");
    }
    QTemporaryDir home;
    const QProcessEnvironment environment = restovaEnvironment(home.path());
    const QColor background(QString::fromLocal8Bit(qgetenv("RESTOVA_DESKTOP_BACKGROUND")));
    QList<QRect> monitors;
    for (QScreen *screen : QGuiApplication::screens()) {
        monitors << screen->geometry();
    }
    if (!background.isValid() || monitors.size() != 2) {
        return fail("run through tests/support/session.sh --x11 (two monitors)");
    }

    // An off-the-shelf transparent GIF: a figure (head and body) that sways, 320 × 240, 2 s.
    const QString gif = home.filePath(QStringLiteral("wave.gif"));
    int exitCode = 0;
    const QString made =
        run(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i",
             "color=c=black@0.0:s=320x240:r=10:d=2,format=rgba,geq=r='255':g='128':b='0':"
             "a='if(lt(hypot(X-(160+20*sin(T*3)),Y-70),28)+lt(abs(X-(160+10*sin(T*3))),22)*between(Y,70,200),255,0)',"
             "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128",
             "-f", "gif", gif},
            {}, &exitCode);
    if (exitCode != 0) {
        return fail("ffmpeg could not make the GIF", made);
    }
    const QString package = home.filePath(QStringLiteral("Wave.buddyaction"));
    const QString summary =
        run(QStringLiteral(RESTOVA_BINARY_DIR "/restova-pack"),
            {"new", package, "--intro", gif, "--end", "last", "--name-en", "Wave", "--name-zh", "挥手"}, environment,
            &exitCode);
    const auto placed = QRegularExpression(QStringLiteral("character (\\d+)×(\\d+) at (\\d+),(\\d+)")).match(summary);
    if (exitCode != 0 || !placed.hasMatch()) {
        return fail("restova-pack new", summary);
    }
    const QRect placement(placed.captured(3).toInt(), placed.captured(4).toInt(), placed.captured(1).toInt(),
                          placed.captured(2).toInt());
    std::printf("restova-pack new: %s", qPrintable(summary));
    portal.folder = package;

    QProcess restova;
    restova.setProcessEnvironment(environment);
    restova.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray log;
    QObject::connect(&restova, &QProcess::readyRead, [&] { log += restova.readAll(); });
    restova.start(QStringLiteral(RESTOVA_BINARY_DIR "/restova"), {});
    const auto stop = [&restova] { stopProgram(restova); };
    if (!restova.waitForStarted(10000) || !waitUntil([&] { return !watcher.items.isEmpty(); }, 30000)) {
        stop();
        return fail("restova did not export its tray item", QString::fromLocal8Bit(log));
    }
    const QString service = watcher.items.last();
    const std::optional<MenuItem> import = waitForItem(service, QStringLiteral("Import Action Package…"), 30000);
    if (!import) {
        stop();
        return fail("the menu has no import command");
    }
    click(service, import->id);

    // The import installs it and the menu offers its preview.
    const std::optional<MenuItem> preview =
        waitForItem(service, QStringLiteral("Wave"), 60000, QStringLiteral("Preview Action"));
    if (!preview || portal.calls != 1) {
        stop();
        return fail("the imported action is not in the preview menu", QString::fromLocal8Bit(log));
    }
    const QStringList installed =
        QDir(home.filePath(QStringLiteral("data/Velmora/Actions"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::printf("imported through the menu and the portal: %s\n", qPrintable(installed.join(' ')));
    answerAlertsWithReturn();
    pump(500);

    click(service, preview->id);
    if (!waitUntil([&] { return log.contains("Restova playing"); }, 20000)) {
        stop();
        return fail("the preview did not play", QString::fromLocal8Bit(log));
    }
    // The 2 s intro ends on its end frame, which stays.
    pump(3500);
    const QString folder = QStringLiteral(RESTOVA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString shotPath = folder + QStringLiteral("/authored-package-display") +
                             QString::fromLocal8Bit(qgetenv("DISPLAY")).remove(QLatin1Char(':')) +
                             QStringLiteral(".png");
    run(QStringLiteral("import"), {"-window", "root", shotPath});
    const QImage shot = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
    const QList<QRect> others = otherWindows(monitors);
    stop();
    if (shot.isNull()) {
        return fail("no screenshot");
    }

    int failures = 0;
    for (const QRect &monitor : monitors) {
        const QRect expected = onMonitor(monitor, placement);
        int inside = 0;
        int changedOutside = 0;
        for (int y = monitor.top(); y <= monitor.bottom(); ++y) {
            for (int x = monitor.left(); x <= monitor.right(); ++x) {
                const QRgb pixel = shot.pixel(x, y);
                if (expected.adjusted(-2, -2, 2, 2).contains(x, y)) {
                    inside += near(pixel, orange, 24) ? 1 : 0;
                } else if (y >= 40 && !near(pixel, background, 0) &&
                           std::none_of(others.begin(), others.end(),
                                        [x, y](const QRect &r) { return r.contains(x, y); })) {
                    ++changedOutside;
                }
            }
        }
        const bool whole = monitor.contains(expected);
        const bool lowerRight = expected.left() > monitor.center().x() && expected.top() > monitor.center().y();
        std::printf("monitor %dx%d at %d: figure expected at %d,%d %dx%d, fully on screen %s, lower right %s, "
                    "%d figure pixels there, %d changed pixels elsewhere\n",
                    monitor.width(), monitor.height(), monitor.x(), expected.x(), expected.y(), expected.width(),
                    expected.height(), whole ? "yes" : "no", lowerRight ? "yes" : "no", inside, changedOutside);
        failures +=
            whole && lowerRight && inside > expected.width() * expected.height() / 5 && changedOutside == 0 ? 0 : 1;
    }
    std::printf("screenshot: %s\n", qPrintable(shotPath));
    return failures == 0 ? 0 : 1;
}

