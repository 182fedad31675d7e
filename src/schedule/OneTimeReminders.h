#pragma once

#include "schedule/Scheduler.h"

#include <QVariant>

inline constexpr double oneTimeDelaySeconds = 1500.0;
inline constexpr double waterOneMinuteSeconds = 60.0;
inline constexpr double smokeWaterSeconds = 2.0;
// "Later": the spacing rule's own ten minutes, so it cannot collide.
inline constexpr double laterSeconds = 600.0;

// Does nothing for an action that is not visible; otherwise resumes a paused schedule.
void scheduleOneTimeReminder(ScheduleState &state, SchedulerHost &host, Instant now, const ActionID &mode,
                             double seconds);
// The menu's represented object: a raw value string, anything else is ignored.
void scheduleAction(ScheduleState &state, SchedulerHost &host, Instant now, const QVariant &representedObject);
void clearTemporaryReminders(ScheduleState &state, SchedulerHost &host);
