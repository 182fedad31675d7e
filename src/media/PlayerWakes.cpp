/*
 * Serves the timed callbacks of all player clocks with a single one-shot timer. Each owner has at
 * most one pending wakeup in the shared map, and every change rearms the timer for the earliest
 * deadline. SystemPlayerClock uses its own address as owner and cancels on destruction, so no
 * callback outlives its clock.
 */
#include "media/PlayerWakes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

PlayerWakes &PlayerWakes::shared() {
    // Never destroyed: players may outlive the application object at exit, and a timer must not.
    static PlayerWakes *wakes = new PlayerWakes;
    return *wakes;
}

PlayerWakes::PlayerWakes() {
    elapsed.start();
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] { fire(); });
}

void PlayerWakes::wakeAt(const void *owner, double at, std::function<void()> action) {
    // Rounds up to whole milliseconds, so nothing fires early. The small subtraction absorbs
    // floating-point noise: 17.0000000001 stays 17 instead of becoming 18.
    wakes[owner] = Wake{qint64(std::ceil(at * 1000.0 - 1e-6)), std::move(action)};
    arm();
}

void PlayerWakes::cancel(const void *owner) {
    if (wakes.erase(owner) > 0) {
        arm();
    }
}

void PlayerWakes::arm() {
    if (wakes.empty()) {
        timer.stop();
        return;
    }
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const auto &[owner, wake] : wakes) {
        earliest = std::min(earliest, wake.deadline);
    }
    timer.start(int(std::max(0.0, std::ceil(double(earliest) - nowMilliseconds()))));
}

void PlayerWakes::fire() {
    const double now = nowMilliseconds();
    // Owners are collected first because actions may change the map, which would upset a running
    // iteration.
    std::vector<const void *> due;
    for (const auto &[owner, wake] : wakes) {
        if (double(wake.deadline) <= now) {
            due.push_back(owner);
        }
    }
    for (const void *owner : due) {
        // An earlier action may have cancelled or moved this wakeup.
        const auto found = wakes.find(owner);
        if (found == wakes.end() || double(found->second.deadline) > now) {
            continue;
        }
        // Moved out and erased before the call, so an action can schedule its owner's next wakeup
        // without losing it to the erase.
        const std::function<void()> action = std::move(found->second.action);
        wakes.erase(found);
        action();
    }
    arm();
}

SystemPlayerClock::~SystemPlayerClock() { PlayerWakes::shared().cancel(this); }

double SystemPlayerClock::now() const { return PlayerWakes::shared().now(); }

void SystemPlayerClock::wakeAfter(double seconds, std::function<void()> action) {
    PlayerWakes &wakes = PlayerWakes::shared();
    wakes.wakeAt(this, wakes.now() + std::max(0.0, seconds), std::move(action));
}

void SystemPlayerClock::cancelWake() { PlayerWakes::shared().cancel(this); }
