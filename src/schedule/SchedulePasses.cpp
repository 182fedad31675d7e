#include "schedule/Scheduler.h"

#include <algorithm>
#include <cmath>

int actionRank(const ActionID &action) {
    switch (action.kind()) {
    case ActionID::Kind::eyeMask:
        return 0;
    case ActionID::Kind::stretch:
        return 1;
    case ActionID::Kind::water:
        return 2;
    case ActionID::Kind::fruit:
        return 3;
    case ActionID::Kind::custom:
        return 4;
    }
    return 4;
}

namespace {

double minuteOf(Instant instant) {
    return std::trunc((instant + unixSecondsAtReferenceDate) / 60.0);
}

} // namespace

bool entryOrder(const ScheduledEntry &a, const ScheduledEntry &b) {
    const double minuteA = minuteOf(a.dueAt);
    const double minuteB = minuteOf(b.dueAt);
    if (minuteA != minuteB) {
        return minuteA < minuteB;
    }
    const int rankA = actionRank(a.mode);
    const int rankB = actionRank(b.mode);
    if (rankA != rankB) {
        return rankA < rankB;
    }
    if (a.dueAt != b.dueAt) {
        return a.dueAt < b.dueAt;
    }
    return a.mode.rawValue() < b.mode.rawValue();
}

QList<ScheduledEntry> upcomingEntries(const ScheduleState &state) {
    QList<ScheduledEntry> entries;
    entries.reserve(state.modes.size() + state.oneTimeReminders.size());
    for (const ActionID &mode : state.modes) {
        const auto plan = state.plans.constFind(mode);
        if (plan != state.plans.constEnd() && plan->enabled && plan->dueAt) {
            entries << ScheduledEntry{mode, *plan->dueAt, std::nullopt};
        }
    }
    for (const OneTimeReminder &reminder : state.oneTimeReminders) {
        entries << ScheduledEntry{reminder.mode, reminder.dueAt, reminder.id};
    }
    std::stable_sort(entries.begin(), entries.end(), entryOrder);
    return entries;
}

bool normalizeSchedule(ScheduleState &state, Instant now) {
    const Instant cutoff = now - lateTolerance;
    bool changed = false;
    for (const ActionID &mode : state.modes) {
        auto plan = state.plans.find(mode);
        if (plan == state.plans.end()) {
            continue;
        }
        if (plan->enabled && (!plan->dueAt || *plan->dueAt < cutoff)) {
            if (plan->dueAt) {
                state.dropped << ScheduledEntry{mode, *plan->dueAt, std::nullopt};
            }
            plan->dueAt = now + double(plan->intervalMinutes) * 60.0;
            changed = true;
        } else if (!plan->enabled && plan->dueAt) {
            plan->dueAt.reset();
            changed = true;
        }
    }
    const auto removed = state.oneTimeReminders.removeIf([&state, cutoff](const OneTimeReminder &reminder) {
        if (reminder.dueAt < cutoff) {
            state.dropped << ScheduledEntry{reminder.mode, reminder.dueAt, reminder.id};
            return true;
        }
        return false;
    });
    return changed || removed > 0;
}

void spaceReminders(ScheduleState &state, Instant now) {
    Instant cursor = now;
    if (state.lastShownAt && *state.lastShownAt + minimumSpacing >= now) {
        cursor = *state.lastShownAt + minimumSpacing;
    }
    const QList<ScheduledEntry> entries = upcomingEntries(state);
    for (const ScheduledEntry &entry : entries) {
        const Instant t = cursor >= entry.dueAt ? cursor : entry.dueAt;
        if (entry.oneTimeID) {
            for (OneTimeReminder &reminder : state.oneTimeReminders) {
                if (reminder.id == *entry.oneTimeID) {
                    reminder.dueAt = t;
                    break;
                }
            }
        } else {
            state.plans[entry.mode].dueAt = t;
        }
        cursor = t + minimumSpacing;
    }
}

void restartPlans(ScheduleState &state, Instant now) {
    for (const ActionID &mode : state.modes) {
        auto plan = state.plans.find(mode);
        if (plan != state.plans.end() && plan->enabled) {
            plan->dueAt = now + double(plan->intervalMinutes) * 60.0;
        }
    }
}
