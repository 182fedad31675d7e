#pragma once

#include "platform/Presence.h"

// A presence the tests set by hand; poll() counts the times the tick asked.
class FakePresence final : public Presence {
public:
    PresenceState state() const override { return current; }
    void setChangedHandler(std::function<void()> handler) override { changed = std::move(handler); }
    void poll() override {
        ++polls;
        if (onPoll) {
            onPoll(current);
        }
    }

    // Sets the state and says so, as a signal from the session would.
    void set(const PresenceState &state) {
        current = state;
        if (changed) {
            changed();
        }
    }

    PresenceState current;
    int polls = 0;
    // Runs at each poll, for state that only a polling source would notice.
    std::function<void(PresenceState &)> onPoll;
    std::function<void()> changed;
};
