#pragma once

#include "platform/MediaPlayback.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <map>

// One time line and one precise timer for every player of the GUI thread. Players of one video on several
// displays start on the same frame instants, and their wakeups, rounded up to the timer's whole milliseconds,
// fall due together: the displays are woken, painted and composited once a frame, not once each.
class PlayerWakes {
public:
    static PlayerWakes &shared();
    // Seconds on the shared time line.
    double now() const { return double(elapsed.nsecsElapsed()) / 1e9; }
    // Runs action once the time line reaches `at` (never before), in place of owner's earlier wakeup.
    void wakeAt(const void *owner, double at, std::function<void()> action);
    void cancel(const void *owner);

private:
    struct Wake {
        qint64 deadline; // whole milliseconds on the time line
        std::function<void()> action;
    };
    PlayerWakes();
    double nowMilliseconds() const { return double(elapsed.nsecsElapsed()) / 1e6; }
    void arm();
    void fire();

    QElapsedTimer elapsed;
    QTimer timer;
    std::map<const void *, Wake> wakes;
};

// A player's clock on the shared time line.
class SystemPlayerClock final : public PlayerClock {
public:
    ~SystemPlayerClock() override;
    double now() const override;
    void wakeAfter(double seconds, std::function<void()> action) override;
    void cancelWake() override;
};
