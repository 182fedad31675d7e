#include "desktop/wayland/WaylandDpms.h"

#include "desktop/wayland/WaylandConnection.h"

#include "dpms-client-protocol.h"
#include "wlr-output-power-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>

namespace {

WaylandDpms *owner(void *data) {
    return static_cast<WaylandDpms *>(data);
}

void kwinSupported(void *data, org_kde_kwin_dpms *dpms, uint32_t value) {
    owner(data)->output(dpms).supported = value != 0;
}
void kwinMode(void *data, org_kde_kwin_dpms *dpms, uint32_t value) {
    owner(data)->output(dpms).on = value == ORG_KDE_KWIN_DPMS_MODE_ON;
}
void kwinDone(void *data, org_kde_kwin_dpms *) {
    owner(data)->settle();
}
const org_kde_kwin_dpms_listener kwinListener{kwinSupported, kwinMode, kwinDone};

// wlroots sends the mode at once and at every change; "failed" is an output that cannot say (or is gone).
void wlrMode(void *data, zwlr_output_power_v1 *power, uint32_t mode) {
    WaylandDpms::Output &output = owner(data)->output(power);
    output.supported = true;
    output.on = mode == ZWLR_OUTPUT_POWER_V1_MODE_ON;
    owner(data)->settle();
}
void wlrFailed(void *data, zwlr_output_power_v1 *power) {
    owner(data)->output(power).supported = false;
    owner(data)->settle();
}
const zwlr_output_power_v1_listener wlrListener{wlrMode, wlrFailed};

} // namespace

std::unique_ptr<WaylandDpms> WaylandDpms::open(std::shared_ptr<WaylandConnection> connection, QObject *parent) {
    if (!connection) {
        connection = WaylandConnection::shared();
    }
    if (!connection || !connection->isConnected()) {
        return nullptr;
    }
    std::unique_ptr<WaylandDpms> source;
    if (connection->hasGlobal(org_kde_kwin_dpms_manager_interface.name)) {
        source.reset(new WaylandDpms(connection, Protocol::kwin, parent));
        source->manager = connection->bind<org_kde_kwin_dpms_manager>(&org_kde_kwin_dpms_manager_interface, 1);
    } else if (connection->hasGlobal(zwlr_output_power_manager_v1_interface.name)) {
        source.reset(new WaylandDpms(connection, Protocol::wlroots, parent));
        source->manager =
            connection->bind<zwlr_output_power_manager_v1>(&zwlr_output_power_manager_v1_interface, 1);
    }
    if (!source || !source->manager) {
        return nullptr;
    }
    source->watchOutputs();
    QObject::connect(connection.get(), &WaylandConnection::outputsChanged, source.get(),
                     [self = source.get()] { self->watchOutputs(); });
    return source;
}

WaylandDpms::WaylandDpms(std::shared_ptr<WaylandConnection> shared, Protocol protocol, QObject *parent)
    : PresenceSource(parent), connection(std::move(shared)), protocol(protocol) {}

WaylandDpms::~WaylandDpms() {
    for (const auto &[output, power] : watched) {
        release(power);
    }
    if (protocol == Protocol::wlroots) {
        zwlr_output_power_manager_v1_destroy(static_cast<zwlr_output_power_manager_v1 *>(manager));
    } else {
        wl_proxy_destroy(static_cast<wl_proxy *>(manager)); // version 1 has no destructor request
    }
    if (connection && connection->isConnected()) {
        connection->flush();
    }
}

QString WaylandDpms::name() const {
    return QString::fromLatin1(protocol == Protocol::kwin ? org_kde_kwin_dpms_manager_interface.name
                                                          : zwlr_output_power_manager_v1_interface.name);
}

void *WaylandDpms::watch(wl_output *output) {
    if (protocol == Protocol::kwin) {
        org_kde_kwin_dpms *dpms =
            org_kde_kwin_dpms_manager_get(static_cast<org_kde_kwin_dpms_manager *>(manager), output);
        org_kde_kwin_dpms_add_listener(dpms, &kwinListener, this);
        return dpms;
    }
    zwlr_output_power_v1 *power = zwlr_output_power_manager_v1_get_output_power(
        static_cast<zwlr_output_power_manager_v1 *>(manager), output);
    zwlr_output_power_v1_add_listener(power, &wlrListener, this);
    return power;
}

void WaylandDpms::release(void *power) {
    if (protocol == Protocol::kwin) {
        org_kde_kwin_dpms_release(static_cast<org_kde_kwin_dpms *>(power));
    } else {
        zwlr_output_power_v1_destroy(static_cast<zwlr_output_power_v1 *>(power));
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
        outputs.erase(it->second);
        release(it->second);
        it = watched.erase(it);
    }
    for (const WaylandOutput *output : current) {
        if (!watched.count(output->output)) {
            void *power = watch(output->output);
            watched[output->output] = power;
            outputs[power] = Output{};
        }
    }
    connection->flush();
    settle();
}

void WaylandDpms::settle() {
    // Off only when every output that can say is off: one lit display may still be watched.
    const bool value = !outputs.empty() && std::all_of(outputs.begin(), outputs.end(), [](const auto &entry) {
        return entry.second.supported && !entry.second.on;
    });
    if (value != off) {
        off = value;
        Q_EMIT changed();
    }
}
