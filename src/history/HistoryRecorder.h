#pragma once

#include "history/HistoryStore.h"
#include "schedule/PresenceHold.h"
#include "schedule/ScheduleRecords.h"

#include <QHash>

class SettingsStore;

namespace HistoryKeys {
inline const QString keep = QStringLiteral("history.keep");
} // namespace HistoryKeys

// Turns the controller's events into records. The controller tells it what happened; the
// recorder decides what that means for the history.
class HistoryRecorder {
public:
    // Either may be null: without a store nothing is recorded, without settings the history is kept.
    HistoryRecorder(HistoryStore *store, SettingsStore *settings);

    bool keeping() const;
    void setKeeping(bool keep);
    void clear();
    HistoryStore *store() const { return history; }

    // A due entry is about to be shown by the tick.
    void reminderDue(const ScheduledEntry &entry);
    bool awaitingScene() const { return due.has_value(); }
    // After the tick: the scene it started, or none when no panel opened.
    void reminderShown(const std::optional<QUuid> &sceneID, const QString &title, Instant now);
    // The ending the next close records; the scene's close consumes it (closed when none was given).
    void closingAs(ReminderEnding ending) { nextEnding = ending; }
    void forgetEnding() { nextEnding.reset(); }
    void sceneClosed(bool wasReminder, Instant now);
    bool reminderOnScreen() const { return open.has_value(); }

    // Entries the catch-up pass dropped.
    void missed(const QList<ScheduledEntry> &entries, MissReason reason, Instant now,
                const std::function<QString(const ActionID &)> &title);
    // Why entries dropped by the tick's own catch-up were missed.
    MissReason tickMissReason(Instant now) const;
    void ticked(Instant now) { lastTick = now; }
    // While a hold lasts: remembers what it holds back, and when it ends, for the records.
    void holding(const ScheduleState &state, HoldReason reason, Instant now);

private:
    std::optional<HeldReason> heldAs(HoldReason reason) const;

    HistoryStore *history;
    SettingsStore *settings;
    std::optional<ReminderEnding> nextEnding;
    std::optional<ScheduledEntry> due;
    std::optional<ReminderRecord> open;
    struct Held {
        Instant dueAt;
        HeldReason reason;
    };
    // Keyed by entryKey(): a one-time reminder's id, or the plan's action.
    QHash<QString, Held> held;
    HoldReason lastHold = HoldReason::none;
    std::optional<Instant> busyEndedAt;
    std::optional<Instant> lastTick;
};
