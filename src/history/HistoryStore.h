#pragma once

#include "history/ReminderRecord.h"

#include <QList>

#include <functional>
#include <optional>

// What the history part of the editor says about the store.
struct HistoryStatus {
    enum class State {
        // Not opened yet, or a store without a file (tests).
        closed,
        recording,
        // A read-only folder, a full disk, a store locked by another program: nothing is recorded.
        failing,
        // Written by a newer Restova: shown, never written or migrated down.
        readOnly,
    };
    State state = State::closed;
    // The oldest instant the store can vouch for: its first record, or when a new store was begun.
    std::optional<Instant> recordsSince;
    // When recording last began to fail.
    std::optional<Instant> failingSince;
    // A broken file was moved aside when the store opened.
    bool startedAfresh = false;
    bool operator==(const HistoryStatus &) const = default;
};

// The history of reminders. Writes are queued and never block the caller; reads answer at once.
class HistoryStore {
public:
    virtual ~HistoryStore() = default;
    virtual void add(const ReminderRecord &record) = 0;
    virtual void finish(const QUuid &key, Instant endedAt, ReminderEnding ending) = 0;
    // Leaves an empty, valid store.
    virtual void clear() = 0;
    // Records whose due time lies in [from, to), oldest first; pending writes are written first.
    virtual QList<ReminderRecord> records(Instant from, Instant to) = 0;
    // Every record, oldest first, one at a time; false from the visitor stops.
    virtual bool visitAll(const std::function<bool(const ReminderRecord &)> &visitor) = 0;
    virtual HistoryStatus status() const = 0;
};

// Two years.
inline constexpr double historyRetentionSeconds = 2 * 365.25 * 86400.0;
inline constexpr double historyPruneInterval = 86400.0;
