#pragma once

#include <functional>

// No keyboard or pointer input for this long and the user is away.
inline constexpr int awayIdleMilliseconds = 300000;

// What the session says about the user at one moment; a source that cannot tell leaves its field false.
struct PresenceState {
    bool idle = false;
    bool locked = false;
    bool doNotDisturb = false;
    // Another program holds an idle inhibitor (a player, a presentation, a call).
    bool inhibited = false;
    // The focused window is full screen and not one of ours.
    bool fullScreen = false;
    // The displays are switched off (DPMS, a compositor's output power control).
    bool outputsOff = false;
    bool operator==(const PresenceState &) const = default;
};

// The user's presence as the session reports it.
class Presence {
public:
    virtual ~Presence() = default;
    virtual PresenceState state() const = 0;
    // Runs on the main thread after state() changed.
    virtual void setChangedHandler(std::function<void()> handler) = 0;
    // Sources that can only poll look now; the tick asks only while a reminder is near or a hold is on.
    virtual void poll() = 0;
};
