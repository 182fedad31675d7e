#pragma once

#include "platform/Presence.h"

#include <QObject>

// One thing the session reports (idle time, a lock, Do Not Disturb, an inhibitor, a full-screen window).
class PresenceSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Sets the fields this source knows; leaves the others alone.
    virtual void contribute(PresenceState &state) const = 0;
    // For sources without change signals; the others ignore it.
    virtual void poll() {}
    // Named in the log line that says which sources were chosen.
    virtual QString name() const = 0;

Q_SIGNALS:
    void changed();
};
