#pragma once

#include "platform/PresenceSource.h"

#include <memory>

struct xcb_connection_t;

// Whether the X server has switched the displays off (DPMS standby, suspend or off), asked when the tick polls.
class X11Dpms final : public PresenceSource {
    Q_OBJECT
public:
    // Nothing without the DPMS extension.
    static std::unique_ptr<X11Dpms> open(xcb_connection_t *connection, QObject *parent = nullptr);
    void contribute(PresenceState &state) const override { state.outputsOff = state.outputsOff || off; }
    void poll() override;
    QString name() const override { return QStringLiteral("DPMS"); }

private:
    X11Dpms(xcb_connection_t *connection, QObject *parent);

    xcb_connection_t *connection;
    bool off = false;
};
