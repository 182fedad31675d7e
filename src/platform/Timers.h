#pragma once

#include <functional>

// Repeating and one-shot callbacks on the main thread.
class Timers {
public:
    virtual ~Timers() = default;
    // Never stopped: the tick runs for the life of the process.
    virtual void startRepeating(double seconds, std::function<void()> action) = 0;
    virtual void runAfter(double seconds, std::function<void()> action) = 0;
};
