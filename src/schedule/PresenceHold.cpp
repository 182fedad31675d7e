#include "schedule/PresenceHold.h"

#include "schedule/Scheduler.h"

#include <cmath>

bool isBusyReason(HoldReason reason) {
    return reason == HoldReason::doNotDisturb || reason == HoldReason::inhibitor || reason == HoldReason::fullScreen;
}

bool isAwayReason(HoldReason reason) { return reason == HoldReason::locked || reason == HoldReason::away; }

HoldReason holdReason(const PresenceState &presence, const QuietSettings &settings) {
    if (settings.whileAway && presence.locked) {
        return HoldReason::locked;
    }
    // Busy before idle: someone watching a film touches nothing, and is still at the desk.
    if (settings.whileBusy) {
        if (presence.doNotDisturb) {
            return HoldReason::doNotDisturb;
        }
        if (presence.inhibited) {
            return HoldReason::inhibitor;
        }
        if (presence.fullScreen) {
            return HoldReason::fullScreen;
        }
    }
    if (settings.whileAway && presence.idle) {
        return HoldReason::away;
    }
    return HoldReason::none;
}

bool nobodyLooking(const PresenceState &presence) {
    // Idle under an inhibitor is someone watching a film, who still sees the screen.
    return presence.locked || presence.outputsOff || (presence.idle && !presence.inhibited);
}

bool companionPollDue(Instant now) {
    return std::fmod(now, companionPollSeconds) < tickPeriod;
}

QString holdLogName(HoldReason reason) {
    switch (reason) {
    case HoldReason::none:
        return {};
    case HoldReason::locked:
        return QStringLiteral("screen locked");
    case HoldReason::doNotDisturb:
        return QStringLiteral("do not disturb");
    case HoldReason::inhibitor:
        return QStringLiteral("idle inhibitor");
    case HoldReason::fullScreen:
        return QStringLiteral("full-screen window");
    case HoldReason::away:
        return QStringLiteral("away");
    }
    return {};
}

QString holdLogLine(HoldReason reason) {
    if (reason == HoldReason::none) {
        return QStringLiteral("Restova resumed reminders");
    }
    return QStringLiteral("Restova held reminders: ") + holdLogName(reason);
}

HoldStep holdStep(ScheduleState &state, HoldReason &current, HoldReason reason, Instant now) {
    HoldStep step;
    const HoldReason previous = current;
    current = reason;
    step.holds = reason != HoldReason::none;
    step.reasonChanged = previous != reason;
    if (!step.reasonChanged || state.isPaused) {
        return step; // a resume replaces the due times anyway
    }
    if (isAwayReason(previous) && !isAwayReason(reason)) {
        // Back at the desk: what fell due meanwhile is restarted from now, as after sleep.
        if (normalizeSchedule(state, now)) {
            spaceReminders(state, now);
            step.scheduleChanged = true;
        }
    }
    if (isBusyReason(previous) && !isBusyReason(reason)) {
        const QList<ScheduledEntry> entries = upcomingEntries(state);
        const Instant release = now + busyReleaseDelay;
        if (!entries.isEmpty() && entries.first().dueAt < release && now - entries.first().dueAt <= busyHoldLimit) {
            spaceReminders(state, release);
            step.scheduleChanged = true;
        }
    }
    return step;
}

bool reminderNear(const ScheduleState &state, Instant now, double seconds) {
    if (state.isPaused) {
        return false;
    }
    const QList<ScheduledEntry> entries = upcomingEntries(state);
    return !entries.isEmpty() && entries.first().dueAt <= now + seconds;
}
