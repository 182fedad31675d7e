/*
 * Runs all history work as jobs on one worker thread, started when work arrives and ended when the
 * queue is empty. Writes collect in a backlog that goes to the file in one transaction; reads
 * flush that backlog first, then answer through a promise the caller waits on. The lock guards the
 * queue, the flags and the published status, while the backlog, the file object and its state are
 * the worker's own. What a failed write leaves in the backlog outlives the thread and is tried
 * again with later work.
 */
#include "storage/HistoryStoreThread.h"

#include <QDir>
#include <QFileInfo>

#include <future>

#include <malloc.h>

namespace {

// Held for a later attempt while the store cannot be written, within reason.
constexpr size_t backlogLimit = 10000;

} // namespace

StoredReminder storedReminder(const ReminderRecord &record) {
    StoredReminder stored;
    stored.key = record.key.toString(QUuid::WithoutBraces);
    stored.action = record.action.rawValue();
    stored.title = record.title;
    stored.source = sourceName(record.source);
    stored.due = record.dueAt;
    stored.shown = record.shownAt;
    stored.heldSeconds = record.heldSeconds;
    stored.heldReason = record.heldReason ? heldReasonName(*record.heldReason) : QString();
    stored.ended = record.endedAt;
    stored.ending = record.ending ? endingName(*record.ending) : QString();
    stored.missedReason = record.missReason ? missReasonName(*record.missReason) : QString();
    return stored;
}

std::optional<ReminderRecord> reminderRecord(const StoredReminder &stored) {
    const auto action = ActionID::fromRawValue(stored.action);
    const auto source = sourceFromName(stored.source);
    // A row whose action or source is unknown is refused as a whole, and the readers below skip it
    // instead of failing.
    if (!action || !source) {
        return std::nullopt;
    }
    ReminderRecord record;
    record.key = QUuid::fromString(stored.key);
    record.action = *action;
    record.title = stored.title;
    record.source = *source;
    record.dueAt = stored.due;
    record.shownAt = stored.shown;
    record.heldSeconds = stored.heldSeconds;
    record.heldReason = heldReasonFromName(stored.heldReason);
    record.endedAt = stored.ended;
    record.ending = endingFromName(stored.ending);
    record.missReason = missReasonFromName(stored.missedReason);
    return record;
}

HistoryStoreThread::HistoryStoreThread(QString path, const Clock &clockSource, Access mode, HistoryFileAccess access)
    : file(std::move(path)), clock(clockSource), access(mode), files(std::move(access)) {}

HistoryStoreThread::~HistoryStoreThread() {
    {
        std::lock_guard guard(lock);
        // Set under the lock so the worker cannot miss it between testing its condition and going
        // to sleep. The worker still runs the jobs already queued before join() returns.
        stopping = true;
    }
    wake.notify_one();
    if (worker.joinable()) {
        worker.join();
    }
}

QString HistoryStoreThread::defaultPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME counts as unset, or the file's place would change with the working
    // directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Velmora/Restova/history.sqlite");
}

// Queues the job and makes sure a thread will take it. Joining under the lock cannot deadlock: a
// worker that cleared the running flag did so as its last step and does not take the lock again.
void HistoryStoreThread::run(std::function<void()> job) {
    {
        std::lock_guard guard(lock);
        jobs.push_back(std::move(job));
        // Begun with work and ended when there is none, so an idle Restova keeps no thread for the history.
        if (!running) {
            if (worker.joinable()) {
                worker.join(); // it has said it ends: only its return is left
            }
            running = true;
            worker = std::thread([this] { workerLoop(); });
        }
    }
    wake.notify_one();
}

void HistoryStoreThread::workerLoop() {
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::unique_lock guard(lock);
            wake.wait(guard, [this] { return stopping || !jobs.empty(); });
            // The whole queue is taken at once and run unlocked, so callers can add jobs while the
            // file is busy.
            batch.swap(jobs);
        }
        for (auto &job : batch) {
            job();
        }
        // One transaction for whatever queued up meanwhile.
        writeBacklog();
        {
            std::lock_guard guard(lock);
            published = state.status;
            // With more work waiting the file stays open for the next round, which saves closing
            // and reopening it.
            if (!jobs.empty()) {
                continue;
            }
        }
        letGo();
        // What the batch allocated on this thread's heap goes back to the system.
        malloc_trim(0);
        std::lock_guard guard(lock);
        // A job may have arrived while the file was being closed, so the queue is tested again.
        // Clearing the flag under the same lock leaves no gap: run() either finds a worker that
        // will see its job, or starts a new one.
        if (jobs.empty()) {
            running = false;
            return;
        }
    }
}

// The object is made once per batch, but its open() is asked every time, so a failed opening is
// retried by the next job that needs the file. Null means the file cannot be used now.
HistoryFile *HistoryStoreThread::openedFile() {
    if (!opened && files.open) {
        opened = files.open(file, access == Access::readOnly, clock, state);
    }
    return opened && opened->open() ? opened.get() : nullptr;
}

// Between batches nothing of the file is kept: the connection closes and its library may go.
void HistoryStoreThread::letGo() {
    if (opened) {
        // The file object goes first, because release may unload the library that holds its
        // destructor.
        opened.reset();
        if (files.release) {
            files.release();
        }
    }
}

void HistoryStoreThread::open() {
    run([this] { openedFile(); });
}

void HistoryStoreThread::waitForWrites() {
    std::promise<void> done;
    // The promise lives on the caller's stack, which is fine because the caller waits here until
    // the job has set it.
    run([this, &done] {
        writeBacklog();
        publish();
        done.set_value();
    });
    done.get_future().wait();
}

void HistoryStoreThread::writeBacklog() {
    if (backlog.empty()) {
        return;
    }
    if (access == Access::readOnly) {
        backlog.clear();
        return;
    }
    // The oldest writes are dropped first: a backlog of 10003 loses its first 3. A finish whose
    // add was dropped then matches no row.
    while (backlog.size() > backlogLimit) {
        backlog.pop_front();
    }
    HistoryFile *history = openedFile();
    if (history && history->write(backlog)) {
        backlog.clear();
    }
}

void HistoryStoreThread::add(const ReminderRecord &record) {
    HistoryWrite write{HistoryWrite::Kind::add, storedReminder(record), 0};
    run([this, write = std::move(write)] { backlog.push_back(write); });
}

void HistoryStoreThread::finish(const QUuid &key, Instant endedAt, ReminderEnding ending) {
    HistoryWrite write;
    write.kind = HistoryWrite::Kind::finish;
    write.row.key = key.toString(QUuid::WithoutBraces);
    write.row.ending = endingName(ending);
    write.at = endedAt;
    run([this, write = std::move(write)] { backlog.push_back(write); });
}

void HistoryStoreThread::clear() {
    HistoryWrite write;
    write.kind = HistoryWrite::Kind::clear;
    // Read on the caller's thread, so the new history begins when clearing was asked for, not when
    // the worker got to it.
    write.at = clock.now();
    run([this, write = std::move(write)] {
        backlog.push_back(write);
        writeBacklog();
    });
}

QList<ReminderRecord> HistoryStoreThread::records(Instant from, Instant to) {
    std::promise<QList<ReminderRecord>> answer;
    run([&] {
        writeBacklog();
        QList<ReminderRecord> found;
        HistoryFile *history = openedFile();
        for (const StoredReminder &stored : history ? history->rows(from, to).value_or(QList<StoredReminder>{})
                                                    : QList<StoredReminder>{}) {
            if (auto record = reminderRecord(stored)) {
                found << *record;
            }
        }
        // Published before the answer is set, so a caller that wakes up and asks status() sees the
        // outcome of this read.
        publish();
        answer.set_value(found);
    });
    return answer.get_future().get();
}

bool HistoryStoreThread::visitAll(const std::function<bool(const ReminderRecord &)> &visitor) {
    std::promise<bool> answer;
    run([&] {
        writeBacklog();
        HistoryFile *history = openedFile();
        if (!history) {
            // Nothing to read is an empty history; a file that cannot be opened is not.
            publish();
            answer.set_value(access == Access::readOnly && !QFileInfo::exists(file));
            return;
        }
        const bool read = history->visitRows([&](const StoredReminder &stored) {
            const auto record = reminderRecord(stored);
            // An unreadable row counts as visited and the walk goes on; only the visitor itself
            // can stop it.
            return !record || visitor(*record);
        });
        publish();
        answer.set_value(read);
    });
    return answer.get_future().get();
}

// What status() answers, from the thread's own copy; callers waiting for a job see it at once.
void HistoryStoreThread::publish() {
    std::lock_guard guard(lock);
    published = state.status;
}

HistoryStatus HistoryStoreThread::status() const {
    std::lock_guard guard(lock);
    return published;
}
