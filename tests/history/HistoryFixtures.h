#pragma once

#include "history/ReminderRecord.h"

#include <QString>

#include <sqlite3.h>

// A record as the recorder would write it, due at `due`, shown a second later, ended by `ending`.
inline ReminderRecord fixtureRecord(Instant due, ReminderEnding ending, const ActionID &action = ActionID::water(),
                                    const QString &title = QStringLiteral("Water")) {
    ReminderRecord record;
    record.key = QUuid::createUuid();
    record.action = action;
    record.title = title;
    record.dueAt = due;
    if (ending == ReminderEnding::missed) {
        record.endedAt = due + 200;
        record.missReason = MissReason::away;
    } else {
        record.shownAt = due + 1;
        if (ending != ReminderEnding::interrupted) {
            record.endedAt = due + 61;
        }
    }
    record.ending = ending;
    return record;
}

// Plain SQL on a file, as another program (or an older Restova) would run it.
class RawDatabase {
public:
    explicit RawDatabase(const QString &path) { sqlite3_open(path.toUtf8().constData(), &db); }
    ~RawDatabase() { sqlite3_close_v2(db); }
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;
    int exec(const QString &sql) { return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr); }
    // The first column of the first row, as text; empty when there is none.
    QString value(const QString &sql) {
        sqlite3_stmt *statement = nullptr;
        QString result;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            result = text ? QString::fromUtf8(text) : QString();
        }
        sqlite3_finalize(statement);
        return result;
    }
    sqlite3 *handle() const { return db; }

private:
    sqlite3 *db = nullptr;
};
