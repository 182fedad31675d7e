#pragma once

#include "schedule/ScheduleRecords.h"

#include <optional>

inline constexpr double lateTolerance = 120.0;
inline constexpr double minimumSpacing = 600.0;
inline constexpr double tickPeriod = 1.0;

// What the scheduler needs from the rest of the application.
class SchedulerHost {
public:
    virtual ~SchedulerHost() = default;
    virtual void saveScheduleState() = 0;
    virtual void refreshCountdown() = 0;
    virtual void refreshMenu() = 0;
    virtual void showScene(const ActionID &action) = 0;
    virtual void closeCurrentScene() = 0;
    // Panels are open (a scheduled scene or another one).
    virtual bool sceneOnScreen() const = 0;
    // The tick is about to show this due entry.
    virtual void reminderDue(const ScheduledEntry &) {}
};

int actionRank(const ActionID &action);
bool entryOrder(const ScheduledEntry &a, const ScheduledEntry &b);
QList<ScheduledEntry> upcomingEntries(const ScheduleState &state);

// The catch-up pass; true when it changed anything.
bool normalizeSchedule(ScheduleState &state, Instant now);
// Keeps entries minimumSpacing apart and after lastShownAt; never moves one earlier.
void spaceReminders(ScheduleState &state, Instant now);
void restartPlans(ScheduleState &state, Instant now);

// The action the tick will show within the next seconds (not one already due), if any.
std::optional<ActionID> actionDueWithin(const ScheduleState &state, Instant now, double seconds);

// The one-second tick: shows at most the first due entry.
void tick(ScheduleState &state, SchedulerHost &host, Instant now);
void togglePause(ScheduleState &state, SchedulerHost &host, Instant now);
// True when applied; a refusal changes and saves nothing.
bool applyPlanEdit(ScheduleState &state, SchedulerHost &host, Instant now, const ActionID &mode, bool enabled,
                   qint64 intervalMinutes);
// After a scheduled scene closed at now.
void recordSceneClosed(ScheduleState &state, SchedulerHost &host, Instant now);
