/*
 * Turns the system clock's time into seconds, fractions included, since the reference date.
 */
#include "desktop/qt/SystemClock.h"

#include <chrono>

Instant SystemClock::now() const {
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    return duration<double>(since).count() - unixSecondsAtReferenceDate;
}
