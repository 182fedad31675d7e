#pragma once

#include "platform/Clock.h"

// A clock the tests set and advance by hand.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start = 800000000.0) : current(start) {}
    Instant now() const override { return current; }
    void set(Instant instant) { current = instant; }
    void advance(double seconds) { current += seconds; }

private:
    Instant current;
};
