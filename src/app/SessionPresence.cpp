#include "app/SessionPresence.h"

#include "desktop/session/BusCalls.h"
#include "desktop/session/GnomeDoNotDisturb.h"
#include "desktop/session/GnomeSessionInhibitors.h"
#include "desktop/session/LogindLock.h"
#include "desktop/session/MutterIdleMonitor.h"
#include "desktop/session/MutterPowerSaveMode.h"
#include "desktop/session/NotificationsInhibited.h"
#include "desktop/session/PowerManagementInhibit.h"
#include "desktop/session/ScreenSaverLock.h"
#include "desktop/session/XfceDoNotDisturb.h"
#include "desktop/wayland/SwayOutputPower.h"
#include "desktop/wayland/WaylandDpms.h"
#include "desktop/wayland/WaylandIdle.h"
#include "desktop/x11/X11Dpms.h"
#include "desktop/x11/X11FullScreen.h"
#include "desktop/x11/X11InputWatch.h"
#include "desktop/x11/XScreenSaverIdle.h"
#include "platform/Log.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

SessionPresence::Session SessionPresence::current() {
    Session session;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        return session;
    }
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return session;
    }
    session.x11Owner = std::shared_ptr<xcb_connection_t>(connection, xcb_disconnect);
    session.x11 = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) {
        xcb_screen_next(&screens);
    }
    session.x11Root = screens.rem ? screens.data->root : 0;
    session.x11Session = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return session;
}

std::unique_ptr<SessionPresence> SessionPresence::probe(const Session &session) {
    auto presence = std::make_unique<SessionPresence>();
    presence->x11Owner = session.x11Owner;
    const QDBusConnection &bus = session.sessionBus;
    const auto onBus = [&bus](const QString &name) { return busNameHasOwner(bus, name); };

    // Idle time: the first of these the session offers.
    if (onBus(MutterIdleMonitor::service)) {
        presence->add(std::make_unique<MutterIdleMonitor>(bus, session.idleMilliseconds));
    } else if (auto wayland = WaylandIdle::open(session.idleMilliseconds)) {
        presence->add(std::move(wayland));
    } else if (auto screenSaver = XScreenSaverIdle::open(session.x11, session.x11Root, session.idleMilliseconds)) {
        presence->add(std::move(screenSaver));
    }

    // GNOME Shell takes org.gnome.ScreenSaver only once its lock screen is ready, which can be after a
    // program started with the session; the lock's signals reach us whenever the name comes.
    const bool gnomeShell = onBus(QStringLiteral("org.gnome.Shell"));
    if (gnomeShell || onBus(ScreenSaverLock::gnomeService)) {
        presence->add(std::make_unique<ScreenSaverLock>(bus, ScreenSaverLock::gnomeService));
    } else if (onBus(ScreenSaverLock::freedesktopService)) {
        presence->add(std::make_unique<ScreenSaverLock>(bus, ScreenSaverLock::freedesktopService));
    }
    if (busNameHasOwner(session.systemBus, LogindLock::service)) {
        presence->add(std::make_unique<LogindLock>(session.systemBus));
    }

    // show-banners means something only where GNOME Shell shows the banners.
    if (gnomeShell) {
        if (auto banners = GnomeDoNotDisturb::open()) {
            presence->add(std::move(banners));
        }
    }
    if (onBus(NotificationsInhibited::service)) {
        presence->add(std::make_unique<NotificationsInhibited>(bus));
    }
    if (onBus(XfceDoNotDisturb::service)) {
        presence->add(std::make_unique<XfceDoNotDisturb>(bus));
    }

    if (onBus(GnomeSessionInhibitors::service)) {
        presence->add(std::make_unique<GnomeSessionInhibitors>(bus));
    }
    if (onBus(PowerManagementInhibit::service)) {
        presence->add(std::make_unique<PowerManagementInhibit>(bus));
    }

    // Displays switched off: Mutter says so on the bus, other compositors through a protocol, X through DPMS.
    if (onBus(MutterPowerSaveMode::service)) {
        presence->add(std::make_unique<MutterPowerSaveMode>(bus));
    }

    if (auto dpms = WaylandDpms::open()) {
        presence->add(std::move(dpms));
    } else if (auto sway = SwayOutputPower::open()) {
        presence->add(std::move(sway));
    }
    if (session.x11Session) {
        if (auto fullScreen = X11FullScreen::open(session.x11, session.x11Root)) {
            presence->add(std::move(fullScreen));
        }
        if (auto dpms = X11Dpms::open(session.x11)) {
            presence->add(std::move(dpms));
        }
        presence->inputWatch = X11InputWatch::open();
        if (SessionPresence *self = presence.get(); self->inputWatch) {
            QObject::connect(self->inputWatch.get(), &X11InputWatch::input, self->inputWatch.get(), [self] {
                self->poll();
                self->notifyChanged();
            });
        }
    }

    const QStringList names = presence->sourceNames();
    logLine(QStringLiteral("Restova presence sources: ") +
            (names.isEmpty() ? QStringLiteral("none (never away, nothing held)") : names.join(QStringLiteral(", "))));
    return presence;
}

void SessionPresence::add(std::unique_ptr<PresenceSource> source) {
    QObject::connect(source.get(), &PresenceSource::changed, source.get(), [this] { notifyChanged(); });
    sources.push_back(std::move(source));
}

PresenceState SessionPresence::state() const {
    PresenceState state;
    for (const auto &source : sources) {
        source->contribute(state);
    }
    return state;
}

SessionPresence::~SessionPresence() = default;

void SessionPresence::notifyChanged() {
    if (inputWatch) {
        const PresenceState now = state();
        if (now.idle || now.outputsOff) {
            inputWatch->arm();
        }
    }
    if (changed) {
        changed();
    }
}

void SessionPresence::setChangedHandler(std::function<void()> handler) {
    changed = std::move(handler);
}

void SessionPresence::poll() {
    for (const auto &source : sources) {
        source->poll();
    }
}

QStringList SessionPresence::sourceNames() const {
    QStringList names;
    for (const auto &source : sources) {
        names << source->name();
    }
    return names;
}
