/*
 * Owns one connection to the compositor and serves it from Qt's event loop. start() collects the
 * registry's globals, binds the outputs and the shared protocol objects, and then watches the
 * socket: a notifier reads and dispatches events, and a hook before the loop sleeps sends queued
 * requests. Registry and output events update the advertised list and the output records, and
 * outputsChanged and globalRemoved pass the news on. Once running, a failed read or flush ends in
 * markBroken(), which reports the loss once.
 */
#include "desktop/wayland/WaylandConnection.h"

#include "platform/Log.h"

#include "desktop/wayland/LayerShellProtocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Upper limits for binding: bindGlobal() takes the lowest of this, the compositor's version and
// the generated header's. A listener needs a handler for each event of the bound version, so
// raising a limit can call for new handlers.
constexpr uint32_t compositorVersion = 4;
constexpr uint32_t shmVersion = 1;
constexpr uint32_t outputVersion = 4;
constexpr uint32_t layerShellVersion = 4;
constexpr uint32_t seatVersion = 7;
constexpr uint32_t xdgOutputVersion = 3;

// Held weakly, so the connection closes when its last user lets go and a later shared() call opens
// a new one.
std::weak_ptr<WaylandConnection> &sharedConnection() {
    static std::weak_ptr<WaylandConnection> connection;
    return connection;
}

} // namespace

struct WaylandConnectionEvents {
    using Record = WaylandConnection::OutputRecord;

    static void geometry(void *data, wl_output *, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char *,
                         const char *, int32_t transform) {
        auto *record = static_cast<Record *>(data);
        record->info.position = QPoint(x, y);
        record->info.transform = transform;
    }
    static void mode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t) {
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            static_cast<Record *>(data)->info.modeSize = QSize(width, height);
        }
    }
    // Ends a batch of output events, the first description as well as later changes. Until the
    // first one, outputs() leaves the record out.
    static void done(void *data, wl_output *) {
        auto *record = static_cast<Record *>(data);
        record->info.done = true;
        Q_EMIT record->owner->outputsChanged();
    }
    static void scale(void *data, wl_output *, int32_t factor) {
        static_cast<Record *>(data)->info.scale = std::max(1, factor);
    }
    static void name(void *data, wl_output *, const char *name) {
        static_cast<Record *>(data)->info.name = QString::fromUtf8(name);
    }
    // Empty, but libwayland aborts on an event whose listener entry is null.
    static void description(void *, wl_output *, const char *) {}

    static void logicalPosition(void *data, zxdg_output_v1 *, int32_t x, int32_t y) {
        auto *record = static_cast<Record *>(data);
        record->info.logical.moveTopLeft(QPoint(x, y));
    }
    static void logicalSize(void *data, zxdg_output_v1 *, int32_t width, int32_t height) {
        auto *record = static_cast<Record *>(data);
        record->info.logical.setSize(QSize(width, height));
    }
    static void xdgDone(void *data, zxdg_output_v1 *output) {
        // Since version 3 the description ends with wl_output.done instead.
        if (zxdg_output_v1_get_version(output) < 3) {
            done(data, nullptr);
        }
    }
    static void xdgName(void *data, zxdg_output_v1 *, const char *name) {
        auto *record = static_cast<Record *>(data);
        // A name already received from wl_output, which sends one from version 4, is not
        // overwritten.
        if (record->info.name.isEmpty()) {
            record->info.name = QString::fromUtf8(name);
        }
    }
    static void xdgDescription(void *, zxdg_output_v1 *, const char *) {}

    static void global(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version) {
        auto *connection = static_cast<WaylandConnection *>(data);
        // Recorded before binding, since bindGlobal() looks the name up in this list.
        connection->advertised.push_back({name, QByteArray(interface), version});
        if (std::strcmp(interface, wl_output_interface.name) == 0) {
            connection->addOutput(name, version);
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && connection->seatsBound) {
            // Seats that appear before anyone has called seats() are left to that call.
            if (void *seat = connection->bindGlobal(name, &wl_seat_interface, seatVersion)) {
                connection->seatList.push_back(static_cast<wl_seat *>(seat));
            }
        }
    }
    static void globalRemove(void *data, wl_registry *, uint32_t name) {
        auto *connection = static_cast<WaylandConnection *>(data);
        auto it = std::find_if(connection->advertised.begin(), connection->advertised.end(),
                               [name](const WaylandGlobal &g) { return g.name == name; });
        if (it == connection->advertised.end()) {
            return;
        }
        // Copied out, because the entry is erased before the signal needs it.
        const QByteArray interface = it->interface;
        connection->advertised.erase(it);
        auto output = std::find_if(connection->outputList.begin(), connection->outputList.end(),
                                   [name](const auto &record) { return record->info.globalName == name; });
        if (output != connection->outputList.end()) {
            // Destroys the record and its proxies; pointers that outputs() handed out for it end
            // here.
            connection->outputList.erase(output);
            Q_EMIT connection->outputsChanged();
        }
        Q_EMIT connection->globalRemoved(name, interface);
    }
};

namespace {

const wl_output_listener outputListener = {
    WaylandConnectionEvents::geometry, WaylandConnectionEvents::mode, WaylandConnectionEvents::done,
    WaylandConnectionEvents::scale,    WaylandConnectionEvents::name, WaylandConnectionEvents::description,
};

const zxdg_output_v1_listener xdgOutputListener = {
    WaylandConnectionEvents::logicalPosition, WaylandConnectionEvents::logicalSize,    WaylandConnectionEvents::xdgDone,
    WaylandConnectionEvents::xdgName,         WaylandConnectionEvents::xdgDescription,
};

const wl_registry_listener registryListener = {WaylandConnectionEvents::global, WaylandConnectionEvents::globalRemove};

} // namespace

std::shared_ptr<WaylandConnection> WaylandConnection::shared() {
    if (auto existing = sharedConnection().lock()) {
        return existing;
    }
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return nullptr; // libwayland would otherwise try "wayland-0" on an X11 session
    }
    std::shared_ptr<WaylandConnection> made = connectTo({});
    // A failed attempt leaves this empty, so the next call tries again.
    sharedConnection() = made;
    return made;
}

// Uses a connection of its own that is closed before returning. No value means that no compositor
// answered, as opposed to a list that merely lacks an interface.
std::optional<std::vector<QByteArray>> WaylandConnection::advertisedInterfaces() {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return std::nullopt;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        return std::nullopt;
    }
    std::vector<QByteArray> interfaces;
    static const wl_registry_listener collect = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            static_cast<std::vector<QByteArray> *>(data)->emplace_back(interface);
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry *names = wl_display_get_registry(display);
    wl_registry_add_listener(names, &collect, &interfaces);
    // One round trip is enough: the globals are sent when the registry is created, ahead of the
    // reply that ends the trip.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(names);
    wl_display_disconnect(display);
    if (!answered) {
        return std::nullopt;
    }
    return interfaces;
}

std::unique_ptr<WaylandConnection> WaylandConnection::connectTo(const QByteArray &socketName) {
    wl_display *display = wl_display_connect(socketName.isEmpty() ? nullptr : socketName.constData());
    if (!display) {
        return nullptr;
    }
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    // On failure the destructor cleans up whatever start() got to, which is why it checks the
    // proxies for null.
    if (!connection->start()) {
        return nullptr;
    }
    return connection;
}

WaylandConnection::WaylandConnection(wl_display *display) : connection(display) {}

// Proxies must go before the display is disconnected, and the notifier before the descriptor it
// watches is closed. Outputs are cleared while their manager still exists. Release requests exist
// only from certain versions; for older objects just the client side is freed.
WaylandConnection::~WaylandConnection() {
    delete readNotifier;
    for (wl_seat *seat : seatList) {
        if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
            wl_seat_release(seat);
        } else {
            wl_seat_destroy(seat);
        }
    }
    outputList.clear();
    if (xdgOutputManager) {
        zxdg_output_manager_v1_destroy(xdgOutputManager);
    }
    if (layerShellProxy) {
        if (zwlr_layer_shell_v1_get_version(layerShellProxy) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION) {
            zwlr_layer_shell_v1_destroy(layerShellProxy);
        } else {
            wl_proxy_destroy(reinterpret_cast<wl_proxy *>(layerShellProxy));
        }
    }
    if (shmProxy) {
        wl_shm_destroy(shmProxy);
    }
    if (compositorProxy) {
        wl_compositor_destroy(compositorProxy);
    }
    if (registry) {
        wl_registry_destroy(registry);
    }
    if (connection) {
        wl_display_flush(connection);
        wl_display_disconnect(connection);
    }
}

bool WaylandConnection::start() {
    registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &registryListener, this);
    // First the globals, then the outputs' descriptions they send once bound.
    if (wl_display_roundtrip(connection) < 0 || wl_display_roundtrip(connection) < 0) {
        return false;
    }
    // The outputs were bound in global() before this manager existed, so describeOutput() did
    // nothing for them then; they are caught up here, and a further round trip brings their
    // logical geometry. Without the manager that geometry stays unset.
    xdgOutputManager = bind<zxdg_output_manager_v1>(&zxdg_output_manager_v1_interface, xdgOutputVersion);
    if (xdgOutputManager) {
        for (const auto &record : outputList) {
            describeOutput(*record);
        }
        if (wl_display_roundtrip(connection) < 0) {
            return false;
        }
    }
    // Each of these is null when the compositor lacks the interface; start() still succeeds, and
    // users such as LayerSurface check for it.
    compositorProxy = bind<wl_compositor>(&wl_compositor_interface, compositorVersion);
    shmProxy = bind<wl_shm>(&wl_shm_interface, shmVersion);
    layerShellProxy = bind<zwlr_layer_shell_v1>(&zwlr_layer_shell_v1_interface, layerShellVersion);

    readNotifier = new QSocketNotifier(wl_display_get_fd(connection), QSocketNotifier::Read, this);
    connect(readNotifier, &QSocketNotifier::activated, this, [this] { readAndDispatch(); });
    // Requests made anywhere in the program leave before the loop sleeps.
    if (auto *dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (isConnected()) {
                // A round trip made elsewhere may already have read events into the queue; the
                // socket is then no longer readable and the notifier would not fire for them.
                wl_display_dispatch_pending(connection);
                flush();
            }
        });
    }
    return true;
}

void WaylandConnection::readAndDispatch() {
    if (!isConnected()) {
        return;
    }
    // Reading is only allowed with an empty event queue: the prepare call fails while events wait,
    // so they are dispatched until it succeeds. A successful prepare must be matched by a read,
    // which follows directly.
    while (wl_display_prepare_read(connection) != 0) {
        if (wl_display_dispatch_pending(connection) < 0) {
            markBroken();
            return;
        }
    }
    if (wl_display_read_events(connection) < 0 || wl_display_dispatch_pending(connection) < 0) {
        markBroken();
        return;
    }
    // Handlers may have queued requests, such as the acknowledgement of a configure.
    flush();
}

void WaylandConnection::flush() {
    if (!isConnected()) {
        return;
    }
    // EAGAIN means the socket is full; the rest stays in libwayland's buffer for a later flush.
    if (wl_display_flush(connection) < 0 && errno != EAGAIN) {
        markBroken();
    }
}

bool WaylandConnection::roundtrip() {
    if (!isConnected() || wl_display_roundtrip(connection) < 0) {
        markBroken();
        return false;
    }
    return true;
}

// Later calls return at once, so disconnected() is emitted a single time. The notifier is switched
// off because a closed socket stays readable and would fire without end.
void WaylandConnection::markBroken() {
    if (broken) {
        return;
    }
    broken = true;
    const int error = wl_display_get_error(connection);
    logLine(QStringLiteral("Restova lost its Wayland connection: %1")
                .arg(QString::fromLocal8Bit(std::strerror(error ? error : errno))));
    if (readNotifier) {
        readNotifier->setEnabled(false);
    }
    Q_EMIT disconnected();
}

bool WaylandConnection::hasGlobal(const char *interfaceName) const {
    return globalVersion(interfaceName) > 0;
}

uint32_t WaylandConnection::globalVersion(const char *interfaceName) const {
    for (const WaylandGlobal &global : advertised) {
        if (global.interface == interfaceName) {
            return global.version;
        }
    }
    // Versions start at 1, so 0 can stand for an absent interface, which hasGlobal() relies on.
    return 0;
}

void *WaylandConnection::bind(const wl_interface *interface, uint32_t maxVersion) {
    for (const WaylandGlobal &global : advertised) {
        if (global.interface == interface->name) {
            return bindGlobal(global.name, interface, maxVersion);
        }
    }
    return nullptr;
}

void *WaylandConnection::bindGlobal(uint32_t globalName, const wl_interface *interface, uint32_t maxVersion) {
    for (const WaylandGlobal &global : advertised) {
        if (global.name == globalName && global.interface == interface->name) {
            // A seat advertised at 9, with a limit of 7 and a header at 8, is bound at 7; asking
            // for more than the compositor offers is a protocol error.
            const uint32_t version = std::min({global.version, maxVersion, uint32_t(interface->version)});
            return wl_registry_bind(registry, globalName, interface, version);
        }
    }
    return nullptr;
}

const std::vector<wl_seat *> &WaylandConnection::seats() {
    if (!seatsBound) {
        // From here on global() binds seats that appear later.
        seatsBound = true;
        for (const WaylandGlobal &global : std::vector<WaylandGlobal>(advertised)) {
            if (global.interface == wl_seat_interface.name) {
                if (void *seat = bindGlobal(global.name, &wl_seat_interface, seatVersion)) {
                    seatList.push_back(static_cast<wl_seat *>(seat));
                }
            }
        }
    }
    return seatList;
}

std::vector<const WaylandOutput *> WaylandConnection::outputs() const {
    std::vector<const WaylandOutput *> result;
    for (const auto &record : outputList) {
        // The pointers refer to the records themselves and last until the output is removed or the
        // connection goes.
        if (record->info.done) {
            result.push_back(&record->info);
        }
    }
    return result;
}

void WaylandConnection::addOutput(uint32_t globalName, uint32_t version) {
    auto record = std::make_unique<OutputRecord>();
    record->owner = this;
    record->info.globalName = globalName;
    record->info.output = static_cast<wl_output *>(
        wl_registry_bind(registry, globalName, &wl_output_interface, std::min(version, outputVersion)));
    // The listener keeps the record's address, which stays the same when the unique_ptr moves into
    // the list.
    wl_output_add_listener(record->info.output, &outputListener, record.get());
    describeOutput(*record);
    outputList.push_back(std::move(record));
}

void WaylandConnection::describeOutput(OutputRecord &record) {
    // Called from both addOutput() and start(): without a manager the output is left for later,
    // and an existing xdg_output is not made twice.
    if (!xdgOutputManager || record.xdgOutput) {
        return;
    }
    record.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputManager, record.info.output);
    zxdg_output_v1_add_listener(record.xdgOutput, &xdgOutputListener, &record);
}

WaylandConnection::OutputRecord::~OutputRecord() {
    // The xdg_output extends the wl_output, so it is destroyed first.
    if (xdgOutput) {
        zxdg_output_v1_destroy(xdgOutput);
    }
    if (info.output) {
        if (wl_output_get_version(info.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
            wl_output_release(info.output);
        } else {
            wl_output_destroy(info.output);
        }
    }
}
