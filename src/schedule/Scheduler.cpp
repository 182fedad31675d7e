/*
 * Decides once per tick whether a reminder is due, and applies pauses, plan edits and scene
 * closings to the same ScheduleState. Each change follows one path: set the due times, space them,
 * then have the host save and refresh. Scenes are opened and closed through the host, which may
 * call back into recordSceneClosed while a tick or a pause is still running.
 */
#include "schedule/Scheduler.h"

std::optional<ActionID> actionDueWithin(const ScheduleState &state, Instant now, double seconds) {
    if (state.isPaused) {
        return std::nullopt;
    }
    const QList<ScheduledEntry> entries = upcomingEntries(state);
    if (entries.isEmpty() || entries.first().dueAt <= now || entries.first().dueAt > now + seconds) {
        return std::nullopt;
    }
    return entries.first().mode;
}

void tick(ScheduleState &state, SchedulerHost &host, Instant now) {
    if (state.isPaused) {
        return;
    }
    // A scheduled scene does not stop the tick, so the next due reminder can replace it; another
    // scene holds reminders back until it closes.
    if (host.sceneOnScreen() && !state.displayingScheduledReminder) {
        return;
    }
    if (normalizeSchedule(state, now)) {
        spaceReminders(state, now);
        host.saveScheduleState();
    }
    const QList<ScheduledEntry> entries = upcomingEntries(state);
    if (entries.isEmpty() || entries.first().dueAt > now) {
        host.refreshCountdown();
        return;
    }
    const ScheduledEntry due = entries.first();
    if (due.oneTimeID) {
        state.oneTimeReminders.removeIf(
            [&](const OneTimeReminder &reminder) { return reminder.id == *due.oneTimeID; });
    } else if (auto plan = state.plans.find(due.mode); plan != state.plans.end()) {
        // The shown plan gets its next time before spacing runs; otherwise it would still be due
        // and take the first free slot again.
        plan->dueAt = now + double(plan->intervalMinutes) * 60.0;
    }
    state.lastShownAt = now;
    spaceReminders(state, now);
    host.saveScheduleState();
    host.refreshCountdown();
    host.reminderDue(due);
    host.showScene(due.mode);
    // Set after showScene, because opening a scene first closes the previous one, and that close
    // clears the flag.
    state.displayingScheduledReminder = true;
}

void togglePause(ScheduleState &state, SchedulerHost &host, Instant now) {
    state.isPaused = !state.isPaused;
    if (!state.isPaused) {
        // Enabled plans begin a full interval on resuming. One-time reminders are not restarted,
        // so the catch-up pass drops those that passed more than lateTolerance ago.
        restartPlans(state, now);
        normalizeSchedule(state, now);
        spaceReminders(state, now);
    } else {
        host.closeCurrentScene();
    }
    host.saveScheduleState();
    host.refreshMenu();
}

bool applyPlanEdit(ScheduleState &state, SchedulerHost &host, Instant now, const ActionID &mode, bool enabled,
                   qint64 intervalMinutes) {
    if (!isAllowedInterval(intervalMinutes)) {
        return false;
    }
    if (!isVisible(state, mode)) {
        return false;
    }
    auto found = state.plans.find(mode);
    if (found == state.plans.end()) {
        return false;
    }
    ReminderPlan plan = found.value();
    if (enabled) {
        // Applying the same settings again keeps the running time: a 30-minute plan with 12
        // minutes left does not go back to 30.
        const bool unchanged = plan.enabled && plan.intervalMinutes == intervalMinutes;
        if (!unchanged) {
            plan.dueAt = now + double(intervalMinutes) * 60.0;
        }
    } else {
        plan.dueAt.reset();
    }
    plan.enabled = enabled;
    plan.intervalMinutes = intervalMinutes;
    state.plans[mode] = plan;
    spaceReminders(state, now);
    host.saveScheduleState();
    host.refreshMenu();
    return true;
}

void recordSceneClosed(ScheduleState &state, SchedulerHost &host, Instant now) {
    // Counting from the close, not the opening, gives a full ten minutes of quiet after a scene
    // that stayed up for long.
    state.lastShownAt = now;
    spaceReminders(state, now);
    host.saveScheduleState();
    host.refreshCountdown();
}
