#pragma once

#include "history/HistoryStore.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>

// A reminder as the file holds it: names and instants, no enumerations, so the SQLite side needs
// nothing of the logic.
struct StoredReminder {
    QString key;
    QString action;
    QString title;
    QString source;
    Instant due = 0;
    std::optional<Instant> shown;
    double heldSeconds = 0;
    QString heldReason;
    std::optional<Instant> ended;
    QString ending;
    QString missedReason;
};

struct HistoryWrite {
    enum class Kind { add, finish, clear };
    Kind kind = Kind::add;
    // add: the whole row; finish: its key and ending.
    StoredReminder row;
    // finish: when it ended; clear: when the new history begins.
    Instant at = 0;
};

// What the store keeps between openings of the file (it is opened for a batch of work and closed again).
struct HistoryFileState {
    HistoryStatus status;
    // The file was checked, repaired and migrated in this process; later openings skip that.
    bool checked = false;
    // A newer schema: read, never written.
    bool readOnly = false;
    // The cause the last log line named, so each cause is logged once.
    QString failingCause;
    Instant lastPrune = 0;
};

// The history file, used on the store's thread only, for one batch of work.
class HistoryFile {
public:
    virtual ~HistoryFile() = default;
    // False when the file cannot be used now; the state says why.
    virtual bool open() = 0;
    // All in one transaction; false leaves every write for a later attempt.
    virtual bool write(const std::deque<HistoryWrite> &writes) = 0;
    // Rows due in [from, to), oldest first; none when the file cannot be read.
    virtual std::optional<QList<StoredReminder>> rows(Instant from, Instant to) = 0;
    // Every row, oldest first; false when reading failed or the visitor stopped.
    virtual bool visitRows(const std::function<bool(const StoredReminder &)> &visitor) = 0;
};

// Makes the file object for a batch, and lets go of what it needed once the batch is done.
struct HistoryFileAccess {
    std::function<std::unique_ptr<HistoryFile>(const QString &path, bool readOnly, const Clock &clock,
                                               HistoryFileState &state)>
        open;
    std::function<void()> release;
};
