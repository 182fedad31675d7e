/*
 * Gives the Wayland tests their view of the running session: which compositor it is, what an
 * output looks like, where the program's X11 windows are and what GNOME Shell shows. Nearly
 * everything is asked from outside, through command-line tools started by run() or D-Bus calls to
 * the compositor. The environment variable read by compositor() decides which route a request
 * takes, and screenshots pass through a PNG in outputFolder() before they are loaded. Failures
 * come back as empty strings, null images or empty optionals, so callers have to check for those.
 */
#include "WaylandSession.h"

#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

Compositor compositor() {
    const QByteArray name = qgetenv("RESTOVA_COMPOSITOR");
    // An unset or unknown name counts as sway.
    return name == "kwin" ? Compositor::kwin : name == "gnome" ? Compositor::gnome : Compositor::sway;
}

QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits at most 20 seconds. A program that can't start yields an empty string, and the exit
    // code isn't reported, so callers judge by the text or by the file the program should have
    // written.
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAll());
}

QString outputFolder() {
    const QString folder = qEnvironmentVariable("RESTOVA_WAYLAND_OUTPUT", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

// What GNOME Shell finds at a point, for failure messages: the window the pointer is over.
QString shellPickAt(const QPoint &at) {
    if (compositor() != Compositor::gnome) {
        return {};
    }
    QDBusInterface shell(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                         QStringLiteral("org.gnome.Shell"));
    // The picked actor is often a child of a window's actor, so the script climbs the parents
    // until one has a meta_window and says 'none' if it runs out of them. The pointer's real place
    // is listed apart from the asked point, which shows when the two differ.
    const QString script =
        QStringLiteral(
            "(function () { const [x, y] = global.get_pointer();"
            " const actor = global.stage.get_actor_at_pos(imports.gi.Clutter.PickMode.REACTIVE, %1, %2);"
            " const windows = global.get_window_actors().filter(a => a.visible).map(a => a.meta_window.get_title() + "
            "'@' +"
            "  JSON.stringify(a.meta_window.get_frame_rect()) + (a.meta_window.is_override_redirect() ? ' override' : "
            "''));"
            " let owner = actor; while (owner && !owner.meta_window) owner = owner.get_parent();"
            " const pickedWindow = owner ? owner.meta_window.get_title() + (owner.meta_window.is_override_redirect() ? "
            "' override ' : ' ') + JSON.stringify(owner.meta_window.get_frame_rect()) + ' type ' + "
            "owner.meta_window.get_window_type() : 'none';"
            " return 'pointer ' + x + ',' + y + '; picked ' + actor + ' of ' + pickedWindow + '; windows ' + "
            "windows.join(' | '); })()")
            .arg(at.x())
            .arg(at.y());
    // Eval answers with a success flag and then the result, hence value(1). If there is no second
    // value, the text after the prefix is empty.
    return QStringLiteral("; GNOME Shell: ") +
           shell.call(QStringLiteral("Eval"), script).arguments().value(1).toString();
}

// ---------------------------------------------------------------------------------------------
// Screenshots of one output, in its own pixels.

namespace {

QImage rawImage(int fd, const QVariantMap &results) {
    QByteArray data;
    char buffer[65536];
    // Reads until the writer closes its end, because one read returns only what the pipe holds at
    // that moment.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        data.append(buffer, got);
    }
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    // Missing metadata reads as 0 and is caught by the width test. The size test keeps QImage from
    // reading past a short transfer: with a stride of 5120 and a height of 720, 3686400 bytes must
    // have arrived.
    if (width <= 0 || data.size() < qsizetype(stride) * height) {
        return {};
    }
    // This QImage constructor only wraps the buffer, so copy() is needed for the picture to
    // outlive data.
    return QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride, format).copy();
}

} // namespace

QImage screenshot(int output, const QString &name) {
    const QString path = outputFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    // Without this, a failed capture would load the picture an earlier call left under the same
    // name.
    QFile::remove(path);
    const QRect area = outputs[output];
    switch (compositor()) {
    case Compositor::sway:
        // Outputs count from 0 here and from 1 in sway's names, so output 1 is HEADLESS-2.
        run(QStringLiteral("grim"), {QStringLiteral("-o"), QStringLiteral("HEADLESS-%1").arg(output + 1), path});
        break;
    case Compositor::kwin: {
        if (const QString nested = qEnvironmentVariable("RESTOVA_KWIN_NESTED"); !nested.isEmpty()) {
            // Its outputs are windows of an X server of the session's own, in order.
            const QStringList windows =
                qEnvironmentVariable("RESTOVA_KWIN_OUTPUT_WINDOWS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
            run(QStringLiteral("import"), {QStringLiteral("-display"), nested, QStringLiteral("-window"),
                                           windows.value(output), path});
            break;
        }
        int pipe[2];
        if (::pipe(pipe) != 0) {
            return {};
        }
        QDBusInterface screenshots(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                   QStringLiteral("org.kde.KWin.ScreenShot2"));
        const QDBusReply<QVariantMap> results =
            screenshots.call(QStringLiteral("CaptureArea"), area.x(), area.y(), uint(area.width()), uint(area.height()),
                             QVariantMap{{QStringLiteral("native-resolution"), true}},
                             QVariant::fromValue(QDBusUnixFileDescriptor(pipe[1])));
        ::close(pipe[1]);
        // This process's own write end must be closed by now, or the read loop in rawImage() would
        // never see the end of the data.
        const QImage image = results.isValid() ? rawImage(pipe[0], results.value()) : QImage();
        ::close(pipe[0]);
        image.save(path);
        break;
    }
    case Compositor::gnome: {
        QDBusInterface shell(QStringLiteral("org.gnome.Shell.Screenshot"),
                             QStringLiteral("/org/gnome/Shell/Screenshot"),
                             QStringLiteral("org.gnome.Shell.Screenshot"));
        shell.call(QStringLiteral("ScreenshotArea"), area.x(), area.y(), area.width(), area.height(), false, path);
        break;
    }
    }
    // If no picture was written, this is a null image. The fixed format lets callers compare
    // pixels alike whichever route produced them.
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// The program's mapped X11 windows (XWayland's root coordinates are the compositor's layout).
QList<XWindow> visibleWindowsOf(qint64 pid) {
    QList<XWindow> windows;
    const QStringList ids = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                            QStringLiteral("--pid"), QString::number(pid)})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id.trimmed()});
        // Picks the number after a label, so "Width: 300" gives 300; the optional minus covers
        // windows left of or above the origin. A label that isn't found gives 0, so a window that
        // closed after the search gets an empty frame.
        const auto field = [&info](const char *name) {
            return QRegularExpression(QString::fromLatin1(name) + QStringLiteral(":\\s+(-?\\d+)"))
                .match(info)
                .captured(1)
                .toInt();
        };
        windows << XWindow{id.trimmed(), QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                                               field("Width"), field("Height"))};
    }
    return windows;
}

std::optional<XWindow> windowOf(qint64 pid, const std::function<bool(const QRect &)> &fits) {
    // The first fitting window in xdotool's order wins.
    for (const XWindow &window : visibleWindowsOf(pid)) {
        if (fits(window.frame)) {
            return window;
        }
    }
    return std::nullopt;
}

// The centre of a label the shell shows (GNOME Shell: its menus are its own widgets), if shown.
std::optional<QPoint> shellLabel(const QString &text) {
    QDBusInterface shell(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                         QStringLiteral("org.gnome.Shell"));
    // The label goes into the script as a JSON string, which escapes quotes and backslashes.
    // QJsonDocument holds only arrays or objects, so the text is wrapped in an array and the
    // brackets are cut off again: ["Quit"] becomes "Quit". The walk is depth first and stops at
    // the first mapped label with exactly this text and a size above zero.
    const QString script =
        QStringLiteral(
            "(function () { const St = imports.gi.St; let found = '';"
            " const walk = (actor) => { for (const child of actor.get_children()) {"
            "  if (found) return;"
            "  if (child instanceof St.Label && child.text === %1 && child.mapped) {"
            // GNOME Shell 48 answers [0, 0] from get_transformed_position(); the extents are right on 43 and 48.
            "   const r = child.get_transformed_extents();"
            "   const x = r.get_x(), y = r.get_y(), w = r.get_width(), h = r.get_height();"
            "   if (w > 0 && h > 0) { found = Math.round(x + w / 2) + ',' + Math.round(y + h / 2); return; } }"
            "  walk(child); } };"
            " walk(global.stage); return found; })()")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    // Eval returns its result as JSON, so the string arrives in quotes: "640,12" is stripped and
    // split into 640 and 12.
    const QStringList xy = shell.call(QStringLiteral("Eval"), script)
                               .arguments()
                               .value(1)
                               .toString()
                               .remove(QLatin1Char('"'))
                               .split(QLatin1Char(','));
    // No match leaves an empty string, which splits into one part instead of two.
    if (xy.size() != 2) {
        return std::nullopt;
    }
    return QPoint(xy[0].toInt(), xy[1].toInt());
}
