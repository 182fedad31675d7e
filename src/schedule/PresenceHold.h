#pragma once

#include "platform/Presence.h"
#include "schedule/ScheduleRecords.h"

#include <QString>

// Why the schedule starts no scene now; the first of these that applies wins.
enum class HoldReason { none, locked, doNotDisturb, inhibitor, fullScreen, away };

// The user's choices, stored under keys of our own beside the schedule.
struct QuietSettings {
    bool whileBusy = true;
    bool whileAway = true;
    bool operator==(const QuietSettings &) const = default;
};

namespace QuietKeys {
inline const QString whileBusy = QStringLiteral("quiet.whileBusy");
inline const QString whileAway = QStringLiteral("quiet.whileAway");
} // namespace QuietKeys

// A held reminder waits this long after the busy state ends.
inline constexpr double busyReleaseDelay = 30.0;
// A busy state that held a reminder longer than this drops it by the catch-up rule.
inline constexpr double busyHoldLimit = 7200.0;
// Polling sources are asked only while the first entry is due within this many seconds.
inline constexpr double presencePollLead = 60.0;

// Busy: the user is at the desk, so what falls due is held and shown afterwards.
bool isBusyReason(HoldReason reason);
// Away: what falls due is caught up on return, as after sleep.
bool isAwayReason(HoldReason reason);

HoldReason holdReason(const PresenceState &presence, const QuietSettings &settings);
// Locked, away or with the displays off: a companion on screen keeps its picture and plays nothing.
bool nobodyLooking(const PresenceState &presence);
// While a companion stays, polling sources are asked this often whether anyone still looks at it; a return is
// signalled, not polled.
inline constexpr double companionPollSeconds = 10.0;
// The tick at now is the one of its companionPollSeconds that asks.
bool companionPollDue(Instant now);
// The plain name a log line gives the reason ("do not disturb").
QString holdLogName(HoldReason reason);

struct HoldStep {
    // The tick starts no scene.
    bool holds = false;
    // The schedule's due times moved; the caller saves.
    bool scheduleChanged = false;
    // The reason differs from the previous step's.
    bool reasonChanged = false;
};

// Run before each tick, with the reason the previous step left in `current`. A busy hold that ends
// carries what it held to now + busyReleaseDelay (spaced as usual); a return from away runs the catch-up.
HoldStep holdStep(ScheduleState &state, HoldReason &current, HoldReason reason, Instant now);

// The first entry is due within the seconds given (or already due), and the schedule runs.
bool reminderNear(const ScheduleState &state, Instant now, double seconds);

// "Restova held reminders: …" or "Restova resumed reminders".
QString holdLogLine(HoldReason reason);
