#include "shell/DesktopSession.h"

#include "shell/DockEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <xcb/xcb.h>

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

} // namespace

std::optional<QString> prepareDisplayConnection() {
    const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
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
