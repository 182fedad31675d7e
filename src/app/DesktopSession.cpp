#include "app/DesktopSession.h"

#include "desktop/qt/DockEntry.h"
#include "desktop/wayland/LayerSceneHost.h"
#include "desktop/wayland/LayerShellPanelProbe.h"
#include "desktop/wayland/WaylandConnection.h"
#include "desktop/x11/QtSceneHost.h"
#include "desktop/x11/X11Desktop.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVersionNumber>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

bool canReachX11() {
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    const bool ok = connection && xcb_connection_has_error(connection) == 0;
    if (connection) {
        xcb_disconnect(connection);
    }
    return ok;
}

bool waylandSocketExists() {
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.startsWith(QLatin1Char('/'))) {
        return QFileInfo::exists(display);
    }
    return QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + display);
}

constexpr char layerShellInterface[] = "zwlr_layer_shell_v1";

} // namespace

std::optional<QString> prepareDisplayConnection() {
    const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (chosen.startsWith(QLatin1String("wayland")) && !qEnvironmentVariableIsEmpty("DISPLAY") && canReachX11()) {
        // Native Wayland windows cannot be placed on a display or kept above others: panels would become
        // ordinary windows. Reminders reach the layer shell over a connection of their own.
        const auto interfaces = WaylandConnection::advertisedInterfaces();
        const bool layerShell =
            interfaces && std::find(interfaces->begin(), interfaces->end(), layerShellInterface) != interfaces->end();
        qputenv("QT_QPA_PLATFORM", "xcb");
        logLine(layerShell ? QStringLiteral("Restova runs on X11 although QT_QPA_PLATFORM=%1: its card and menus "
                                            "must stay above other windows; reminders still use the layer shell")
                                 .arg(chosen)
                           : QStringLiteral("Restova runs on X11 although QT_QPA_PLATFORM=%1: this compositor "
                                            "offers no layer shell, and reminders must not become ordinary windows")
                                 .arg(chosen));
        return std::nullopt;
    }
    if (!chosen.isEmpty() && !chosen.startsWith(QLatin1String("xcb"))) {
        return std::nullopt; // offscreen, wayland or another choice of the user's
    }
    const bool hasX11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool hasWayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (hasX11 && (hasWayland || chosen.isEmpty() || chosen.startsWith(QLatin1String("xcb")))) {
        // Panels must be placed and raised above other windows, which only X11 allows.
        if (chosen.isEmpty()) {
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
        if (!canReachX11()) {
            return QStringLiteral("DISPLAY=") + qEnvironmentVariable("DISPLAY");
        }
        return std::nullopt;
    }
    if (hasWayland && chosen.isEmpty()) {
        if (!waylandSocketExists()) {
            return QStringLiteral("WAYLAND_DISPLAY=") + qEnvironmentVariable("WAYLAND_DISPLAY");
        }
        return std::nullopt;
    }
    if (!hasX11) {
        return QStringLiteral("DISPLAY and WAYLAND_DISPLAY are not set");
    }
    return std::nullopt;
}

namespace {

// The running GNOME Shell's version, when it is on the session bus.
std::optional<QVersionNumber> gnomeShellVersion() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.gnome.Shell");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service)) {
        return std::nullopt;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/org/gnome/Shell"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.gnome.Shell") << QStringLiteral("ShellVersion");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    const QVersionNumber version =
        QVersionNumber::fromString(reply.arguments().constFirst().value<QDBusVariant>().variant().toString());
    return version.isNull() ? std::nullopt : std::optional<QVersionNumber>(version);
}

// Mutter before 45 gives an XWayland window's whole surface the pointer again with every frame and applies the
// window's input shape only with a frame that follows a change of its shapes; the panels then restate their
// shapes before each frame, an X round trip each. Other compositors without the layer shell are not known to
// be free of it, so they keep the restating too.
void chooseShapeRestating() {
    if (!runsOnXWayland()) {
        return;
    }
    const std::optional<QVersionNumber> shell = gnomeShellVersion();
    const bool restate = !shell || shell->majorVersion() < 45;
    setRestatesShapesOnXWayland(restate);
    const QString compositor =
        shell ? QStringLiteral("GNOME Shell ") + shell->toString() : QStringLiteral("an XWayland compositor of unknown version");
    logLine(restate ? QStringLiteral("Restova restates its panels' shapes before every frame: %1 may lose an XWayland "
                                     "window's input shape with its frames")
                          .arg(compositor)
                    : QStringLiteral("Restova leaves its panels' shapes as they are: %1 keeps an XWayland window's "
                                     "input shape")
                          .arg(compositor));
}

} // namespace

SceneHostChoice::SceneHostChoice() : windows(std::make_unique<QtSceneHost>()) {
    wayland = WaylandConnection::shared();
    if (wayland && wayland->layerShell()) {
        layers = std::make_unique<LayerSceneHost>(wayland, *windows);
        logLine(QStringLiteral("Restova draws reminders with the layer shell"));
        if (QGuiApplication::platformName() == QLatin1String("wayland")) {
            logLine(QStringLiteral("Restova found no X display (XWayland); its card is an ordinary window"));
        }
    } else {
        logLine(QStringLiteral("Restova draws reminders through X11"));
        chooseShapeRestating();
    }
}

SceneHostChoice::~SceneHostChoice() = default;

SceneHost &SceneHostChoice::host() {
    if (layers) {
        return *layers;
    }
    return *windows;
}

std::unique_ptr<PanelProbe> panelProbeForSession() {
    const std::shared_ptr<WaylandConnection> wayland = WaylandConnection::shared();
    if (wayland && wayland->layerShell()) {
        return std::make_unique<LayerShellPanelProbe>(wayland);
    }
    return nullptr;
}

QtApplicationHost::QtApplicationHost() = default;
QtApplicationHost::~QtApplicationHost() = default;

void QtApplicationHost::setActivationPolicy(Policy policy) {
    current = policy;
    if (policy == Policy::accessory) {
        dockEntry.reset();
    } else if (!dockEntry) {
        dockEntry = std::make_unique<DockEntry>();
        // Minimized: the entry shows in the taskbar without covering the desktop. Shown first,
        // since Qt maps a window shown minimized at once in the normal state.
        dockEntry->show();
        dockEntry->showMinimized();
    }
}

void QtApplicationHost::terminate() { QCoreApplication::quit(); }
