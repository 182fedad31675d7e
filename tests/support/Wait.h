#pragma once

#include <functional>

// Runs the event loop until the condition holds or the time is up, so D-Bus calls, windows, timers and frames
// are answered meanwhile; the condition is asked again every pollMs.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000, int pollMs = 50);

// Lets the event loop run for the given time.
void spin(int milliseconds);
