#pragma once

#include "platform/Presence.h"
#include "platform/PresenceSource.h"

#include <QDBusConnection>

#include <memory>
#include <vector>

struct xcb_connection_t;
class X11InputWatch;

// The presence of the user in this session: the sources it offers, combined.
class SessionPresence final : public Presence {
public:
    struct Session {
        QDBusConnection sessionBus = QDBusConnection::sessionBus();
        QDBusConnection systemBus = QDBusConnection::systemBus();
        // An X connection and its root window when Qt runs on X11.
        xcb_connection_t *x11 = nullptr;
        // Keeps a connection of the presence's own open as long as its sources.
        std::shared_ptr<xcb_connection_t> x11Owner;
        quint32 x11Root = 0;
        // False under XWayland: another program's windows there say nothing about what has focus.
        bool x11Session = false;
        int idleMilliseconds = awayIdleMilliseconds;
    };

    // Chooses one idle source and every lock, Do Not Disturb and inhibitor source the session offers,
    // by the bus names, globals and extensions present; logs the choice in one line.
    static std::unique_ptr<SessionPresence> probe(const Session &session);
    // This process's session, as Qt sees it; on X11 with a connection of its own, so that the replies to
    // a poll wake only the thread that asked, not also Qt's event reader.
    static Session current();

    void add(std::unique_ptr<PresenceSource> source);
    PresenceState state() const override;
    void setChangedHandler(std::function<void()> handler) override;
    void poll() override;
    QStringList sourceNames() const;
    ~SessionPresence() override;

private:
    void notifyChanged();

    std::shared_ptr<xcb_connection_t> x11Owner;
    // While nobody looks at an X11 session, the input that brings them back polls the sources at once.
    std::unique_ptr<X11InputWatch> inputWatch;
    std::vector<std::unique_ptr<PresenceSource>> sources;
    std::function<void()> changed;
};
