/*
 * Notices a system tray that appears after the program has started, and restarts the program so
 * that it can use it. TrayHostWatcher listens for StatusNotifier hosts on the session bus and for
 * XEmbed trays through X11 messages, and reports whichever comes first, once. TrayRestart takes a
 * request, waits until no scene is on screen, lets its owner give things up and replaces the
 * process; if that returns, the owner takes them back. The free functions prepare the arguments
 * and carry out the exec.
 */
#include "desktop/session/TrayHostWatcher.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

// Waits for the server's reply, which the caller must free, hence the unique_ptr with free. A
// failed request gives XCB_ATOM_NONE. Passing 0 creates the atom if it does not exist, so a tray
// that starts later uses the same one.
xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name) {
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

TrayHostWatcher::TrayHostWatcher(QObject *parent) : QObject(parent) {
    watchStatusNotifier();
    watchXEmbed();
}

TrayHostWatcher::~TrayHostWatcher() {
    // Set only once the filter was installed, so sessions without X11 skip the removal.
    if (filtering) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void TrayHostWatcher::watchStatusNotifier() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // The watcher service appearing does not prove that a host exists, so its registration only
    // triggers the check.
    serviceWatcher = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this,
            &TrayHostWatcher::checkStatusNotifierHost);
    // Qt uses the watcher only once a host has registered with it; hosts often register just after it.
    bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(checkStatusNotifierHost()));
}

void TrayHostWatcher::checkStatusNotifierHost() {
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    auto *answer = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        // The call watcher is this object's child and would otherwise pile up, one for each check.
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isValid() && reply.value().variant().toBool()) {
            report(QStringLiteral("StatusNotifierItem"));
        }
    });
}

// The X screen of DISPLAY (":0.1" is screen 1); each screen has its own tray selection.
static int displayScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon);
    return colon >= 0 && dot > colon ? display.mid(dot + 1).toInt() : 0;
}

void TrayHostWatcher::watchXEmbed() {
    // The X11 interface is null on other platforms such as Wayland, and then there is no XEmbed
    // tray to watch.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return;
    }
    const int screenNumber = displayScreenNumber();
    xcb_screen_t *screen = nullptr;
    int index = 0;
    // Screens come in order, so counting finds the one numbered by DISPLAY; a number past the last
    // leaves screen null.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it), ++index) {
        if (index == screenNumber) {
            screen = it.data;
        }
    }
    managerAtom = internAtom(connection, "MANAGER");
    trayAtom = internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
    if (!screen || managerAtom == XCB_ATOM_NONE || trayAtom == XCB_ATOM_NONE) {
        return;
    }
    // A new tray announces itself with a MANAGER message to the root window's structure listeners.
    const auto attributes = xcb_get_window_attributes(connection, screen->root);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(connection, attributes, nullptr), &std::free);
    // Setting the event mask replaces this client's earlier one. The current mask is merged in
    // because Qt shares the connection and would otherwise lose its root window events.
    const uint32_t mask = (reply ? reply->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    QCoreApplication::instance()->installNativeEventFilter(this);
    filtering = true;
}

bool TrayHostWatcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client, as tray announcements are: 33 with that bit
    // is 161, and the mask brings back 33, XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
        return false;
    }
    const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
    // In a MANAGER message the second data word names the selection that gained an owner, so trays
    // of other screens and other managers are passed over.
    if (client->type == managerAtom && client->format == 32 && client->data.data32[1] == trayAtom) {
        // Queued so that the report, which can end in a restart, runs after Qt has finished with
        // this event.
        QMetaObject::invokeMethod(this, [this] { report(QStringLiteral("XEmbed")); }, Qt::QueuedConnection);
    }
    // False lets Qt handle the event as well.
    return false;
}

void TrayHostWatcher::report(const QString &kind) {
    // Both channels can find a tray, and one channel can fire repeatedly; only the first report
    // counts.
    if (reported) {
        return;
    }
    reported = true;
    Q_EMIT trayHostAppeared(kind);
}

// Drops the one-shot switches so the new process starts normally: "restova --smoke --x" becomes
// "restova --x". The first entry is the program name and is kept whatever it says.
QStringList restartArguments(const QStringList &arguments) {
    static const QStringList oneShot = {QStringLiteral("--smoke"), QStringLiteral("--preview-mask"),
                                        QStringLiteral("--preview-water"), QStringLiteral("--preview-fruit"),
                                        QStringLiteral("--preview-stretch")};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i == 0 || !oneShot.contains(arguments[i])) {
            kept << arguments[i];
        }
    }
    return kept;
}

QString restartProgram(const QStringList &arguments) {
    // Nothing this process opened may leak into the new image; the standard streams stay.
    if (DIR *folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (const dirent *entry = readdir(folder)) {
            // The entries "." and ".." convert to 0 and so fall under the standard streams that
            // are skipped.
            const int descriptor = std::atoi(entry->d_name);
            if (descriptor > 2 && descriptor != own) {
                // Marking instead of closing takes effect only if the exec succeeds; after a
                // failure this process still has its descriptors.
                fcntl(descriptor, F_SETFD, fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
            }
        }
        closedir(folder);
    }
    // Owns the bytes that argv points into, so it must stay unchanged until execv has been called.
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments) {
        storage.push_back(argument.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &argument : storage) {
        argv.push_back(argument.data());
    }
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    // The exec discards unwritten stdio buffers, so pending output is written first.
    std::fflush(stdout);
    std::fflush(stderr);
    // A successful call does not return, so reaching the next line means failure and errno holds
    // the reason.
    execv("/proc/self/exe", argv.data());
    return QString::fromLocal8Bit(std::strerror(errno));
}

TrayRestart::TrayRestart(QStringList programArguments, std::function<bool()> sceneShown,
                         std::function<void()> giveUp, std::function<void()> takeBack, QObject *parent)
    : QObject(parent), arguments(restartArguments(programArguments)), sceneOnScreen(std::move(sceneShown)),
      beforeRestart(std::move(giveUp)), afterFailure(std::move(takeBack)), waiting(new QTimer(this)) {
    // Only the interval is set here; tryNow starts the timer when it has to wait.
    waiting->setInterval(1000);
    connect(waiting, &QTimer::timeout, this, &TrayRestart::tryNow);
}

void TrayRestart::request(const QString &kind) {
    logLine(QStringLiteral("Restova found a system tray (") + kind + QStringLiteral("); restarting to use it"));
    tryNow();
}

void TrayRestart::tryNow() {
    // A scene on screen finishes first; the one-second check runs only while one is waiting.
    if (sceneOnScreen && sceneOnScreen()) {
        waiting->start();
        return;
    }
    // Stopped before the attempt, so a failed restart is not repeated every second.
    waiting->stop();
    // Runs before the replacement so that what this process holds is free when the new one starts.
    if (beforeRestart) {
        beforeRestart();
    }
    const QString reason = replaceProcess(arguments);
    logLine(QStringLiteral("Restova could not restart: ") + reason);
    // Still running here means the replacement failed, so what was given up is taken back.
    if (afterFailure) {
        afterFailure();
    }
}

bool trayNeedsShellExtension() {
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // The interface is null without a session bus, and a failed query yields false, so both count
    // as no GNOME Shell.
    return bus && bus->isServiceRegistered(QStringLiteral("org.gnome.Shell")).value();
}
