#pragma once

#include "catalogue/ActionID.h"
#include "platform/Clock.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

inline constexpr qint64 minimumIntervalMinutes = 5;
inline constexpr qint64 maximumIntervalMinutes = 240;

inline bool isAllowedInterval(qint64 minutes) {
    return minutes >= minimumIntervalMinutes && minutes <= maximumIntervalMinutes;
}

struct ReminderPlan {
    bool enabled = false;
    qint64 intervalMinutes = 30;
    std::optional<Instant> dueAt;
    bool operator==(const ReminderPlan &) const = default;
};

struct SavedReminderPlan {
    ActionID mode = ActionID::water();
    ReminderPlan plan;
    std::optional<bool> hidden;
    bool operator==(const SavedReminderPlan &) const = default;
};

struct OneTimeReminder {
    QUuid id;
    ActionID mode = ActionID::water();
    Instant dueAt = 0;
    bool operator==(const OneTimeReminder &) const = default;
};

struct ScheduledEntry {
    ActionID mode = ActionID::water();
    Instant dueAt = 0;
    std::optional<QUuid> oneTimeID;
    bool operator==(const ScheduledEntry &) const = default;
};

// The schedule part of the controller's state; main thread only.
struct ScheduleState {
    QList<ActionID> modes = builtInActions();
    QHash<ActionID, ReminderPlan> plans;
    QSet<ActionID> hiddenModes;
    QList<OneTimeReminder> oneTimeReminders;
    std::optional<Instant> lastShownAt;
    bool isPaused = false;
    bool displayingScheduledReminder = false;
    // Entries the catch-up pass dropped since the controller last took them, for the history.
    QList<ScheduledEntry> dropped;
};

qint64 defaultIntervalMinutes(const ActionID &action);
ReminderPlan defaultPlan(const ActionID &action);
QList<ActionID> visibleModes(const ScheduleState &state);
bool isVisible(const ScheduleState &state, const ActionID &action);
