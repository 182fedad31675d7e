/*
 * Declares timers that run an action repeatedly or once after some seconds.
 */
#pragma once

#include "platform/Timers.h"

class QtTimers final : public Timers {
public:
    void startRepeating(double seconds, std::function<void()> action) override;
    void runAfter(double seconds, std::function<void()> action) override;
};
