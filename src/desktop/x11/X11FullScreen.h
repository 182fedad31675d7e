#pragma once

#include "platform/PresenceSource.h"

#include <memory>

struct xcb_connection_t;

// On X11 sessions: the window in _NET_ACTIVE_WINDOW carries _NET_WM_STATE_FULLSCREEN and is not ours.
// Asked only when the tick polls; there is no cheap change signal for another client's state.
class X11FullScreen final : public PresenceSource {
    Q_OBJECT
public:
    // Nothing without a window manager that publishes _NET_ACTIVE_WINDOW.
    static std::unique_ptr<X11FullScreen> open(xcb_connection_t *connection, quint32 root, QObject *parent = nullptr);
    void contribute(PresenceState &state) const override { state.fullScreen = state.fullScreen || fullScreen; }
    void poll() override;
    QString name() const override { return QStringLiteral("_NET_ACTIVE_WINDOW full screen"); }

private:
    X11FullScreen(xcb_connection_t *connection, quint32 root, QObject *parent);
    bool activeWindowFullScreen() const;

    xcb_connection_t *connection;
    quint32 root;
    quint32 activeAtom = 0;
    quint32 stateAtom = 0;
    quint32 fullScreenAtom = 0;
    quint32 pidAtom = 0;
    bool fullScreen = false;
};
