/*
 * Turns what the scheduler reports into history records. A reminder that is shown passes through
 * reminderDue, reminderShown and sceneClosed in that order, with due and then open carrying it
 * from one call to the next. Meanwhile holding notes in held which entries came due during a hold,
 * and both reminderShown and missed use up those notes to fill in the delay and its reason.
 */
#include "history/HistoryRecorder.h"

#include "platform/SettingsStore.h"
#include "schedule/Scheduler.h"

#include <algorithm>

namespace {

// A one-time reminder is known by its own ID, a plan by its action alone. A plan's entry therefore
// finds its note again even if its due time has moved since.
QString entryKey(const ScheduledEntry &entry) {
    return entry.oneTimeID ? entry.oneTimeID->toString(QUuid::WithoutBraces)
                           : QStringLiteral("plan:") + entry.mode.rawValue();
}

// A tick this much later than the one before means the machine slept (or the clock jumped).
constexpr double sleepGapSeconds = 30.0;
// Entries dropped this soon after a busy hold ended were held past the limit.
constexpr double busyDropWindow = busyReleaseDelay + 10.0;

} // namespace

HistoryRecorder::HistoryRecorder(HistoryStore *store, SettingsStore *settingsStore)
    : history(store), settings(settingsStore) {}

bool HistoryRecorder::keeping() const {
    // Keeping is the default: it is off only when the setting is stored and false.
    return !settings || !settings->object(HistoryKeys::keep) || settings->boolForKey(HistoryKeys::keep);
}

void HistoryRecorder::setKeeping(bool keep) {
    if (!settings) {
        return;
    }
    settings->setBool(HistoryKeys::keep, keep);
    settings->sync();
}

void HistoryRecorder::clear() {
    if (history) {
        history->clear();
    }
}

void HistoryRecorder::reminderDue(const ScheduledEntry &entry) {
    due = entry;
}

void HistoryRecorder::reminderShown(const std::optional<QUuid> &sceneID, const QString &title, Instant now) {
    if (!due) {
        return;
    }
    const ScheduledEntry entry = *due;
    // Used up before the sceneID check, so an entry whose scene did not appear cannot be credited
    // to the next scene shown. A scene with no due entry before it leaves no record.
    due.reset();
    if (!sceneID) {
        return;
    }
    ReminderRecord record;
    record.key = *sceneID;
    record.action = entry.mode;
    record.title = title;
    record.source = entry.oneTimeID ? ReminderSource::oneTime : ReminderSource::plan;
    record.dueAt = entry.dueAt;
    record.shownAt = now;
    if (const auto found = held.constFind(entryKey(entry)); found != held.constEnd()) {
        // The earlier time is the one the user waited from. Noted as due at 1000 and shown at
        // 1090, the reminder gets heldSeconds 90, even if the entry now carries a later time.
        record.dueAt = std::min(record.dueAt, found->dueAt);
        record.heldReason = found->reason;
        held.erase(found);
    }
    record.heldSeconds = std::max(0.0, now - record.dueAt);
    if (!record.heldReason) {
        // Only a hold is worth a figure; a tick's own second of lateness is not.
        record.heldSeconds = 0;
    }
    open = record;
    if (history && keeping()) {
        history->add(record);
    }
}

void HistoryRecorder::sceneClosed(bool wasReminder, Instant now) {
    const ReminderEnding ending = nextEnding.value_or(ReminderEnding::closed);
    // Reset even when no reminder is open, so an ending meant for one scene does not stick to a
    // later one.
    nextEnding.reset();
    if (!open) {
        return;
    }
    const QUuid key = open->key;
    open.reset();
    // A record once begun is finished even after the user stopped keeping a history, so it never reads as cut off.
    if (wasReminder && history) {
        history->finish(key, now, ending);
    }
}

void HistoryRecorder::missed(const QList<ScheduledEntry> &entries, MissReason reason, Instant now,
                             const std::function<QString(const ActionID &)> &title) {
    for (const ScheduledEntry &entry : entries) {
        ReminderRecord record;
        record.key = QUuid::createUuid();
        record.action = entry.mode;
        record.title = title(entry.mode);
        record.source = entry.oneTimeID ? ReminderSource::oneTime : ReminderSource::plan;
        record.dueAt = entry.dueAt;
        MissReason why = reason;
        if (const auto found = held.constFind(entryKey(entry)); found != held.constEnd()) {
            record.dueAt = std::min(record.dueAt, found->dueAt);
            record.heldReason = found->reason;
            record.heldSeconds = std::max(0.0, now - record.dueAt);
            // Being away explains the miss better than the caller's reason, so it replaces it; a
            // busy hold leaves that reason as it is.
            if (found->reason == HeldReason::away) {
                why = MissReason::away;
            }
            held.erase(found);
        }
        record.endedAt = now;
        record.ending = ReminderEnding::missed;
        record.missReason = why;
        if (history && keeping()) {
            history->add(record);
        }
    }
}

// The order decides when several causes fit: a recent end of a busy hold wins over a gap in the
// ticks. After that, a last tick 45 seconds ago, or none at all, gives asleep, and one 5 seconds
// ago gives preview.
MissReason HistoryRecorder::tickMissReason(Instant now) const {
    if (busyEndedAt && now - *busyEndedAt <= busyDropWindow) {
        return MissReason::heldTooLong;
    }
    if (!lastTick || now - *lastTick > sleepGapSeconds) {
        return MissReason::asleep;
    }
    // Ticks came, but a preview on screen kept the schedule still.
    return MissReason::preview;
}

std::optional<HeldReason> HistoryRecorder::heldAs(HoldReason reason) const {
    if (isBusyReason(reason)) {
        return HeldReason::busy;
    }
    if (isAwayReason(reason)) {
        return HeldReason::away;
    }
    return std::nullopt;
}

void HistoryRecorder::holding(const ScheduleState &state, HoldReason reason, Instant now) {
    if (isBusyReason(lastHold) && !isBusyReason(reason)) {
        busyEndedAt = now;
    }
    if (reason == HoldReason::none && lastHold == HoldReason::none) {
        return;
    }
    // Old notes are dropped when a new hold begins, not when one ends, because the entries are
    // shown or reported as missed after the end and still need them.
    if (lastHold == HoldReason::none) {
        held.clear();
    }
    lastHold = reason;
    const auto as = heldAs(reason);
    if (!as || state.isPaused) {
        return;
    }
    for (const ScheduledEntry &entry : upcomingEntries(state)) {
        // Stopping here relies on upcomingEntries listing entries by ascending due time.
        if (entry.dueAt > now) {
            break;
        }
        const QString key = entryKey(entry);
        // The first note stands: an entry held as busy at 1000 stays busy with that due time, even
        // if the user is away by 1060.
        if (!held.contains(key)) {
            held.insert(key, Held{entry.dueAt, *as});
        }
    }
}
