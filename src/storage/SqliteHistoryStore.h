#pragma once

#include "history/HistoryStore.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

struct sqlite3;

// The history in an SQLite file (WAL). Every statement runs on one worker thread that sleeps until
// there is work; callers never wait for a write, and reads wait only for the writes queued before them.
class SqliteHistoryStore final : public HistoryStore {
public:
    enum class Access { readWrite, readOnly };
    static constexpr int schemaVersion = 2;
    static constexpr int applicationID = 0x52535456; // "RSTV"

    // Opens nothing and starts no thread yet: open() does, on the worker.
    SqliteHistoryStore(QString path, const Clock &clock, Access access = Access::readWrite);
    // Writes what is queued, then closes.
    ~SqliteHistoryStore() override;
    SqliteHistoryStore(const SqliteHistoryStore &) = delete;
    SqliteHistoryStore &operator=(const SqliteHistoryStore &) = delete;

    // "$XDG_STATE_HOME/Velmora/Restova/history.sqlite" (~/.local/state by default).
    static QString defaultPath();

    // Opens (and creates, migrates, repairs) the file in the background; reminders still open then are
    // marked interrupted, records older than two years pruned.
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
    using Write = std::function<int(sqlite3 *)>;
    void enqueue(Write write);
    void run(std::function<void()> job);
    void workerLoop();
    void openOnWorker();
    bool openFile(int flags);
    void closeDatabase();
    bool setAside(const QString &why);
    int migrate();
    void writeBacklog();
    void failed(int code, const QString &where);
    void recovered();
    void pruneIfDue();
    void readSince();
    void setStatus(const std::function<void(HistoryStatus &)> &change);

    const QString file;
    const Clock &clock;
    const Access access;

    // Worker side; only the worker thread touches these.
    sqlite3 *db = nullptr;
    bool opened = false;
    bool writable = false;
    std::deque<Write> backlog;
    QString failingCause;
    Instant lastPrune = 0;

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    HistoryStatus current;
    std::thread worker;
};
