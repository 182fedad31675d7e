#pragma once

#include "history/HistoryStore.h"
#include "storage/HistoryFile.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The history behind a thread of its own, which sleeps until there is work: callers never wait for a
// write, and reads wait only for the writes queued before them. The file is opened for each batch of
// work and let go of after it, so an idle Restova holds none of it.
class HistoryStoreThread : public HistoryStore {
public:
    enum class Access { readWrite, readOnly };

    // Opens nothing and starts no thread yet.
    HistoryStoreThread(QString path, const Clock &clock, Access access, HistoryFileAccess files);
    // Writes what is queued, then stops.
    ~HistoryStoreThread() override;
    HistoryStoreThread(const HistoryStoreThread &) = delete;
    HistoryStoreThread &operator=(const HistoryStoreThread &) = delete;

    // "$XDG_STATE_HOME/Velmora/Restova/history.sqlite" (~/.local/state by default).
    static QString defaultPath();

    // Opens (and creates, checks, migrates, repairs) the file in the background; reminders still open
    // then are marked interrupted, records older than two years pruned.
    void open();
    // Blocks until everything queued so far has run (tests, the export).
    void waitForWrites();

    void add(const ReminderRecord &record) override;
    void finish(const QUuid &key, Instant endedAt, ReminderEnding ending) override;
    void clear() override;
    QList<ReminderRecord> records(Instant from, Instant to) override;
    bool visitAll(const std::function<bool(const ReminderRecord &)> &visitor) override;
    HistoryStatus status() const override;
    QString path() const { return file; }

private:
    void run(std::function<void()> job);
    void workerLoop();
    HistoryFile *openedFile();
    void writeBacklog();
    void letGo();
    void publish();

    const QString file;
    const Clock &clock;
    const Access access;
    const HistoryFileAccess files;

    // The thread's own.
    std::unique_ptr<HistoryFile> opened;
    HistoryFileState state;
    std::deque<HistoryWrite> backlog;

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    bool running = false;
    HistoryStatus published;
    std::thread worker;
};

// A record as the file stores it, and back; nothing when a stored name is unknown.
StoredReminder storedReminder(const ReminderRecord &record);
std::optional<ReminderRecord> reminderRecord(const StoredReminder &stored);
