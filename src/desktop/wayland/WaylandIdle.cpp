/*
 * Turns the compositor's idle and resume events for one seat into a flag that `contribute` merges
 * into the presence state. `open` picks one of two protocols and requests a timeout object, and
 * the listeners of both end in `setIdle`. Just one of `notification` and `kdeTimeout` is set,
 * which also decides the reported name and what the destructor gives back.
 */
#include "desktop/wayland/WaylandIdle.h"

#include "desktop/wayland/WaylandConnection.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

#include <wayland-client.h>

namespace {

// `data` is the WaylandIdle that `open` passed when adding the listener, so the proxy must be
// destroyed before that object's memory goes; the destructor sees to it.
void idled(void *data, ext_idle_notification_v1 *) { static_cast<WaylandIdle *>(data)->setIdle(true); }
void resumed(void *data, ext_idle_notification_v1 *) { static_cast<WaylandIdle *>(data)->setIdle(false); }
const ext_idle_notification_v1_listener notificationListener{idled, resumed};

void kdeIdle(void *data, org_kde_kwin_idle_timeout *) { static_cast<WaylandIdle *>(data)->setIdle(true); }
void kdeResumed(void *data, org_kde_kwin_idle_timeout *) { static_cast<WaylandIdle *>(data)->setIdle(false); }
const org_kde_kwin_idle_timeout_listener kdeListener{kdeIdle, kdeResumed};

} // namespace

std::unique_ptr<WaylandIdle> WaylandIdle::open(int idleMilliseconds, std::shared_ptr<WaylandConnection> connection,
                                               QObject *parent) {
    if (!connection) {
        connection = WaylandConnection::shared();
    }
    if (!connection || !connection->isConnected()) {
        return nullptr;
    }
    // When both globals are offered, the ext protocol wins and the KDE one is not bound.
    const bool standard = connection->hasGlobal(ext_idle_notifier_v1_interface.name);
    const bool kde = connection->hasGlobal(org_kde_kwin_idle_interface.name);
    // The order matters: `seats()` binds the seats on its first call, so it is asked only once a
    // usable idle global is known to exist.
    if ((!standard && !kde) || connection->seats().empty()) {
        return nullptr;
    }
    // Only the first seat is watched; input on another seat does not affect this source. The seat
    // belongs to the connection and is not released here.
    wl_seat *seat = connection->seats().front();
    std::unique_ptr<WaylandIdle> source(new WaylandIdle(connection, parent));
    if (standard) {
        auto *notifier = connection->bind<ext_idle_notifier_v1>(&ext_idle_notifier_v1_interface, 1);
        source->notification = ext_idle_notifier_v1_get_idle_notification(notifier, uint32_t(idleMilliseconds), seat);
        ext_idle_notification_v1_add_listener(source->notification, &notificationListener, source.get());
        ext_idle_notifier_v1_destroy(notifier); // the notification outlives its factory
    } else {
        auto *idle = connection->bind<org_kde_kwin_idle>(&org_kde_kwin_idle_interface, 1);
        source->kdeTimeout = org_kde_kwin_idle_get_idle_timeout(idle, seat, uint32_t(idleMilliseconds));
        org_kde_kwin_idle_timeout_add_listener(source->kdeTimeout, &kdeListener, source.get());
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(idle)); // version 1 has no destructor request
    }
    // Without this the timeout request could sit in the client buffer until the connection next
    // flushes, and the compositor would start counting late.
    connection->flush();
    return source;
}

WaylandIdle::WaylandIdle(std::shared_ptr<WaylandConnection> shared, QObject *parent)
    : PresenceSource(parent), connection(std::move(shared)) {}

WaylandIdle::~WaylandIdle() {
    if (notification) {
        ext_idle_notification_v1_destroy(notification);
    }
    if (kdeTimeout) {
        org_kde_kwin_idle_timeout_release(kdeTimeout);
    }
    // Sends the destroy request now; on a broken connection there is nobody left to receive it.
    if (connection && connection->isConnected()) {
        connection->flush();
    }
}

QString WaylandIdle::name() const {
    return notification ? QStringLiteral("ext_idle_notifier_v1") : QStringLiteral("org_kde_kwin_idle");
}

void WaylandIdle::setIdle(bool value) {
    // Repeated events with the same value are absorbed, so `changed` means the flag really
    // flipped.
    if (idle != value) {
        idle = value;
        Q_EMIT changed();
    }
}
