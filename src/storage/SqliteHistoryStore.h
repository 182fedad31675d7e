#pragma once

#include "storage/HistoryStoreThread.h"
#include "storage/SqliteHistoryFile.h"

// The history store on the SQLite file linked in: tests and benchmarks. The program reaches the same
// file code through the restova-history module instead.
class SqliteHistoryStore final : public HistoryStoreThread {
public:
    static constexpr int schemaVersion = SqliteHistoryFile::schemaVersion;
    static constexpr int applicationID = SqliteHistoryFile::applicationID;

    SqliteHistoryStore(QString path, const Clock &clock, Access access = Access::readWrite)
        : HistoryStoreThread(std::move(path), clock, access, linkedSqliteFiles()) {}
};
