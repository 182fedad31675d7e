/*
 * Keeps timers in a list and runs them only inside advance(), on the caller's stack, with the
 * shared clock standing at each one's due time. Actions may add timers, and those run in the same
 * advance() if they fall due before its end.
 */
#pragma once

#include "platform/Timers.h"
#include "support/fakes/FakeClock.h"

#include <algorithm>
#include <vector>

// Timers driven by a FakeClock: advance() fires everything that falls due, in order.
class FakeTimers final : public Timers {
public:
    explicit FakeTimers(FakeClock &clock) : clock(clock) {}

    void startRepeating(double seconds, std::function<void()> action) override {
        entries.push_back({clock.now() + seconds, seconds, std::move(action), nextOrder++});
    }
    void runAfter(double seconds, std::function<void()> action) override {
        // A period of 0 marks a timer that fires once.
        entries.push_back({clock.now() + seconds, 0, std::move(action), nextOrder++});
    }

    // Moves the clock forward, firing each timer at its due instant.
    void advance(double seconds) {
        const Instant end = clock.now() + seconds;
        while (true) {
            auto next = std::min_element(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
                // Timers due at the same instant fire in the order they were added.
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == entries.end() || next->due > end) {
                break;
            }
            // If the clock was set past a due time by hand, it is not turned back.
            clock.set(std::max(clock.now(), next->due));
            // A copy, because erasing the entry or adding timers from the action would invalidate
            // next.
            Entry fired = *next;
            if (next->period > 0) {
                // Counted from the due time: with a period of 10 started at 0, advance(25) fires
                // at 10 and 20 and leaves 30 as the next.
                next->due += next->period;
            } else {
                entries.erase(next);
            }
            fired.action();
        }
        clock.set(end);
    }

    size_t pending() const { return entries.size(); }

private:
    struct Entry {
        Instant due;
        double period;
        std::function<void()> action;
        long order;
    };
    FakeClock &clock;
    std::vector<Entry> entries;
    long nextOrder = 0;
};
