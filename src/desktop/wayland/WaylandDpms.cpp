/*
 * Tracks one KWin DPMS object per announced output and folds their states into a single flag,
 * `off`. Compositor events write into `outputs`, and `settle` recomputes the flag from that map. A
 * change in the connection's outputs runs `watchOutputs`, which brings both maps in line with the
 * current list and then settles too. The two maps must change together, since `watched` finds the
 * DPMS object for an output and `outputs` holds what that object reported.
 */
#include "desktop/wayland/WaylandDpms.h"

#include "desktop/wayland/WaylandConnection.h"

#include "dpms-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>

namespace {

WaylandDpms *owner(void *data) {
    return static_cast<WaylandDpms *>(data);
}

void supported(void *data, org_kde_kwin_dpms *dpms, uint32_t value) {
    owner(data)->output(dpms).supported = value != 0;
}
void mode(void *data, org_kde_kwin_dpms *dpms, uint32_t value) {
    // Standby and suspend count as not on, the same as off.
    owner(data)->output(dpms).on = value == ORG_KDE_KWIN_DPMS_MODE_ON;
}
void done(void *data, org_kde_kwin_dpms *) {
    // `supported` and `mode` only store their value; settling here keeps a half-delivered state
    // from emitting `changed`.
    owner(data)->settle();
}
const org_kde_kwin_dpms_listener listener{supported, mode, done};

} // namespace

std::unique_ptr<WaylandDpms> WaylandDpms::open(std::shared_ptr<WaylandConnection> connection, QObject *parent) {
    if (!connection) {
        connection = WaylandConnection::shared();
    }
    if (!connection || !connection->isConnected() || !connection->hasGlobal(org_kde_kwin_dpms_manager_interface.name)) {
        return nullptr;
    }
    std::unique_ptr<WaylandDpms> source(new WaylandDpms(connection, parent));
    source->manager = connection->bind<org_kde_kwin_dpms_manager>(&org_kde_kwin_dpms_manager_interface, 1);
    if (!source->manager) {
        return nullptr;
    }
    source->watchOutputs();
    QObject::connect(connection.get(), &WaylandConnection::outputsChanged, source.get(),
                     [self = source.get()] { self->watchOutputs(); });
    return source;
}

WaylandDpms::WaylandDpms(std::shared_ptr<WaylandConnection> shared, QObject *parent)
    : PresenceSource(parent), connection(std::move(shared)) {}

WaylandDpms::~WaylandDpms() {
    for (const auto &[output, dpms] : watched) {
        org_kde_kwin_dpms_release(dpms);
    }
    if (manager) {
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(manager)); // version 1 has no destructor request
    }
    if (connection && connection->isConnected()) {
        connection->flush();
    }
}

void WaylandDpms::watchOutputs() {
    const std::vector<const WaylandOutput *> current = connection->outputs();
    // Outputs that went away no longer count.
    for (auto it = watched.begin(); it != watched.end();) {
        const bool present = std::any_of(current.begin(), current.end(),
                                         [&](const WaylandOutput *output) { return output->output == it->first; });
        if (present) {
            ++it;
            continue;
        }
        // Both maps drop the entry before the object's last reference is gone: `outputs` is keyed
        // by the pointer that `it->second` still supplies.
        outputs.erase(it->second);
        org_kde_kwin_dpms_release(it->second);
        it = watched.erase(it);
    }
    for (const WaylandOutput *output : current) {
        if (!watched.count(output->output)) {
            org_kde_kwin_dpms *dpms = org_kde_kwin_dpms_manager_get(manager, output->output);
            org_kde_kwin_dpms_add_listener(dpms, &listener, this);
            watched[output->output] = dpms;
            // A fresh entry is unsupported and on, so plugging in a display while `off` is true
            // turns it false until that display's own events arrive.
            outputs[dpms] = Output{};
        }
    }
    connection->flush();
    settle();
}

void WaylandDpms::settle() {
    // Off only when every output that can say is off: one lit display may still be watched.
    const bool value = !outputs.empty() && std::all_of(outputs.begin(), outputs.end(), [](const auto &entry) {
        // An output that reports no support keeps the result false: with one display off and one
        // unsupported, `off` stays false. The empty check matters because `all_of` is true for an
        // empty map.
        return entry.second.supported && !entry.second.on;
    });
    if (value != off) {
        off = value;
        Q_EMIT changed();
    }
}
