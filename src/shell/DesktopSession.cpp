#include "shell/DesktopSession.h"

#include "platform/LayerShellPanelProbe.h"
#include "platform/Log.h"
#include "platform/WaylandConnection.h"
#include "presentation/LayerSceneHost.h"
#include "presentation/QtSceneHost.h"
#include "shell/DockEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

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
