#pragma once

#include "storage/HistoryFile.h"

struct sqlite3;

// The history in an SQLite file (WAL, schema in PRAGMA user_version). The program loads it from the
// restova-history module for each batch of work, so an idle Restova maps no SQLite; tests link it.
class SqliteHistoryFile final : public HistoryFile {
public:
    static constexpr int schemaVersion = 2;
    static constexpr int applicationID = 0x52535456; // "RSTV"

    SqliteHistoryFile(QString path, bool readOnly, const Clock &clock, HistoryFileState &state);
    ~SqliteHistoryFile() override;
    SqliteHistoryFile(const SqliteHistoryFile &) = delete;
    SqliteHistoryFile &operator=(const SqliteHistoryFile &) = delete;

    bool open() override;
    bool write(const std::deque<HistoryWrite> &writes) override;
    std::optional<QList<StoredReminder>> rows(Instant from, Instant to) override;
    bool visitRows(const std::function<bool(const StoredReminder &)> &visitor) override;

    // Frees what SQLite keeps for the process, before its library is unloaded; only when nothing
    // else in the process uses SQLite.
    static void release();

private:
    bool openFile(int flags);
    void closeDatabase();
    bool setAside(const QString &why);
    bool check();
    int migrate();
    void failed(int code, const QString &where);
    void recovered();
    void pruneIfDue();
    void readSince();

    const QString file;
    const bool readOnlyAccess;
    const Clock &clock;
    HistoryFileState &state;
    sqlite3 *db = nullptr;
    bool writable = false;
};

// The file code as linked into this program.
HistoryFileAccess linkedSqliteFiles();
