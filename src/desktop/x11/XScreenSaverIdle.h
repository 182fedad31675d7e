#pragma once

#include "platform/PresenceSource.h"

#include <memory>

struct xcb_connection_t;

// Idle time from the X server's MIT-SCREEN-SAVER extension, asked only when the tick polls.
class XScreenSaverIdle final : public PresenceSource {
    Q_OBJECT
public:
    // Nothing without the extension (XWayland in Debian 12 has none).
    static std::unique_ptr<XScreenSaverIdle> open(xcb_connection_t *connection, quint32 root,
                                                  int idleMilliseconds = awayIdleMilliseconds,
                                                  QObject *parent = nullptr);
    void contribute(PresenceState &state) const override { state.idle = state.idle || idle; }
    void poll() override;
    QString name() const override { return QStringLiteral("MIT-SCREEN-SAVER"); }
    // The last answer, for tests.
    quint32 lastIdleMilliseconds() const { return lastIdle; }

private:
    XScreenSaverIdle(xcb_connection_t *connection, quint32 root, int idleMilliseconds, QObject *parent);

    xcb_connection_t *connection;
    quint32 root;
    int idleMilliseconds;
    quint32 lastIdle = 0;
    bool idle = false;
};
