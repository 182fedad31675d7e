/*
 * Keeps reminder records in an SQLite file through one worker thread that is started with the
 * first queued job. Public calls put closures on a job queue guarded by a mutex; the worker takes
 * them in order, and changes to the records go through a second queue, the backlog, which is
 * written in one transaction. Reads are jobs too: they flush the backlog first and hand their
 * answer back through a promise, so the caller blocks until the worker gets there. The database
 * handle, the backlog and the open and failure flags belong to the worker and need no lock, while
 * the job queue, the stop flag and the status are shared under it. Call open() before reading,
 * because a flush with an empty backlog does not open the file.
 */
#include "storage/SqliteHistoryStore.h"

#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <future>

#include <sqlite3.h>

namespace {

// Stored as Unix seconds, so the file reads plainly in any SQLite tool.
double storedInstant(Instant instant) {
    // The offset is added here and subtracted in loadedInstant(), so the two must change together
    // or stored times shift when read back.
    return instant + unixSecondsAtReferenceDate;
}

Instant loadedInstant(double stored) {
    return stored - unixSecondsAtReferenceDate;
}

// Each step takes the schema from the version before it to its own; never edited once shipped.
const char *const migrations[] = {
    // 1: the reminders.
    "CREATE TABLE reminders(key TEXT PRIMARY KEY, action TEXT NOT NULL, title TEXT NOT NULL,"
    " source TEXT NOT NULL, due REAL NOT NULL, shown REAL, ended REAL, ending TEXT, missedReason TEXT);"
    "CREATE INDEX reminders_due ON reminders(due);",
    // 2: how long a reminder was held and why; the store's own facts (when it was begun).
    "ALTER TABLE reminders ADD COLUMN heldSeconds REAL NOT NULL DEFAULT 0;"
    "ALTER TABLE reminders ADD COLUMN heldReason TEXT;"
    "CREATE TABLE store(name TEXT PRIMARY KEY, value);"
    "INSERT INTO store(name, value) SELECT 'begunAt', COALESCE(MIN(due), CAST(strftime('%s','now') AS REAL))"
    " FROM reminders;",
};
// migrate() runs one array entry per version up to schemaVersion, so raising the version without
// adding a step would read past the end of the array.
static_assert(std::size(migrations) == SqliteHistoryStore::schemaVersion);

// recordFrom() reads these columns by position, counted from 0: key is 0, due is 4, missedReason
// is 10. A column added in the middle moves the numbers after it.
const char *const selectColumns =
    "SELECT key, action, title, source, due, shown, heldSeconds, heldReason, ended, ending, missedReason"
    " FROM reminders";

int exec(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// One prepared statement, finalized on every path.
class Statement {
public:
    // A failed prepare leaves the statement null and is kept in code rather than thrown, so
    // callers look at ok() or go through stepDone().
    Statement(sqlite3 *db, const char *sql) { code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
    // Finalizing a null statement does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(statement); }
    // A copy would finalize the same statement twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool ok() const { return code == SQLITE_OK; }
    int prepareCode() const { return code; }
    void bind(int index, const QString &text) {
        // Null and empty strings are kept apart: a null QString becomes SQL NULL, an empty one
        // becomes ''. The optional name columns rely on this, and NOT NULL columns must not be
        // given a null string.
        if (text.isNull()) {
            sqlite3_bind_null(statement, index);
        } else {
            const QByteArray utf8 = text.toUtf8();
            // The UTF-8 buffer dies at the end of this block, before the statement is stepped, so
            // SQLITE_TRANSIENT has SQLite take its own copy.
            sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
    }
    // Binds the number as it is, which suits durations such as heldSeconds. A point in time has to
    // pass through storedInstant() first; the optional overload below does that itself.
    void bind(int index, double value) { sqlite3_bind_double(statement, index, value); }
    void bind(int index, const std::optional<Instant> &instant) {
        if (instant) {
            bind(index, storedInstant(*instant));
        } else {
            sqlite3_bind_null(statement, index);
        }
    }
    int step() { return sqlite3_step(statement); }
    QString text(int column) const {
        // The text is fetched before its length, because that call may convert the value to UTF-8
        // and sqlite3_column_bytes() then counts the converted bytes. SQL NULL comes back as a
        // null QString.
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(statement, column)) : QString();
    }
    bool isNull(int column) const { return sqlite3_column_type(statement, column) == SQLITE_NULL; }
    double real(int column) const { return sqlite3_column_double(statement, column); }
    qint64 integer(int column) const { return sqlite3_column_int64(statement, column); }

private:
    sqlite3_stmt *statement = nullptr;
    int code = SQLITE_OK;
};

// Runs a statement once and folds the result into one code: a prepare error is passed on, and both
// DONE and ROW count as success, so callers compare with SQLITE_OK alone.
int stepDone(Statement &statement) {
    if (!statement.ok()) {
        return statement.prepareCode();
    }
    const int code = statement.step();
    return code == SQLITE_DONE || code == SQLITE_ROW ? SQLITE_OK : code;
}

// Reads the first column of the first row as a number. An empty result and an error both return
// nullopt; the code tells them apart, being SQLITE_OK when there was simply no row.
std::optional<qint64> pragmaNumber(sqlite3 *db, const char *sql, int *code) {
    Statement statement(db, sql);
    if (!statement.ok()) {
        *code = statement.prepareCode();
        return std::nullopt;
    }
    const int step = statement.step();
    if (step != SQLITE_ROW) {
        *code = step == SQLITE_DONE ? SQLITE_OK : step;
        return std::nullopt;
    }
    *code = SQLITE_OK;
    return statement.integer(0);
}

// Builds a record from a row of selectColumns. An action or source this program does not know
// makes the whole row unusable, and both readers then skip it and go on with the next.
std::optional<ReminderRecord> recordFrom(const Statement &row) {
    ReminderRecord record;
    record.key = QUuid::fromString(row.text(0));
    const auto action = ActionID::fromRawValue(row.text(1));
    const auto source = sourceFromName(row.text(3));
    if (!action || !source) {
        return std::nullopt;
    }
    record.action = *action;
    record.title = row.text(2);
    record.source = *source;
    record.dueAt = loadedInstant(row.real(4));
    // A NULL real reads as 0.0, which would pass for a genuine time, so the optional times are
    // tested for NULL first.
    if (!row.isNull(5)) {
        record.shownAt = loadedInstant(row.real(5));
    }
    record.heldSeconds = row.real(6);
    record.heldReason = heldReasonFromName(row.text(7));
    if (!row.isNull(8)) {
        record.endedAt = loadedInstant(row.real(8));
    }
    record.ending = endingFromName(row.text(9));
    record.missReason = missReasonFromName(row.text(10));
    return record;
}

// The words a log line and the user get for what stopped the writes.
QString causeOf(int code) {
    // Extended result codes carry the primary code in the low byte. For example
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("the folder or the file is read-only");
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("another program holds the store");
    default:
        return QString::fromUtf8(sqlite3_errstr(code));
    }
}

// Tells a broken file from one that merely cannot be used now. Just the first kind may be set
// aside; a busy or full disk must leave the file where it is.
bool isDamage(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

} // namespace

SqliteHistoryStore::SqliteHistoryStore(QString path, const Clock &clockSource, Access mode)
    : file(std::move(path)), clock(clockSource), access(mode) {}

SqliteHistoryStore::~SqliteHistoryStore() {
    {
        // The flag is set under the lock so the worker cannot check it, miss the change and then
        // sleep through the notification.
        std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_one();
    // No worker exists if nothing was ever queued. Otherwise the join waits until the queued jobs
    // have run and a last write has been attempted.
    if (worker.joinable()) {
        worker.join();
    }
}

QString SqliteHistoryStore::defaultPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored just like an empty one: with "state" the path still
    // starts at ~/.local/state, not in the current folder.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Velmora/Restova/history.sqlite");
}

void SqliteHistoryStore::run(std::function<void()> job) {
    {
        // The lock covers the thread check as well as the queue, so two callers arriving together
        // cannot both start a worker.
        std::lock_guard guard(lock);
        jobs.push_back(std::move(job));
        // Begun with the first work, so a start that records nothing before its icon is up spawns nothing.
        if (!worker.joinable()) {
            worker = std::thread([this] { workerLoop(); });
        }
    }
    wake.notify_one();
}

void SqliteHistoryStore::workerLoop() {
    for (;;) {
        std::deque<std::function<void()>> batch;
        bool stop = false;
        {
            std::unique_lock guard(lock);
            wake.wait(guard, [this] { return stopping || !jobs.empty(); });
            // Taking the whole queue at once lets the jobs run without the lock. Callers can go on
            // queueing meanwhile, and jobs can call setStatus(), which takes the same lock.
            batch.swap(jobs);
            stop = stopping;
        }
        for (auto &job : batch) {
            job();
        }
        // One transaction for whatever queued up meanwhile.
        writeBacklog();
        if (stop) {
            std::lock_guard guard(lock);
            // Jobs may have been queued after the swap above. If so, the loop goes round once more
            // before the thread ends, so that nobody waiting on a promise is left without an
            // answer.
            if (jobs.empty()) {
                break;
            }
        }
    }
    closeDatabase();
}

void SqliteHistoryStore::open() {
    run([this] { openOnWorker(); });
}

// Blocks until the work queued before it has had its write attempt. Returning does not prove
// success: writes that failed may still be in the backlog. Called from the worker itself, it would
// wait for itself.
void SqliteHistoryStore::waitForWrites() {
    std::promise<void> done;
    run([this, &done] {
        writeBacklog();
        done.set_value();
    });
    done.get_future().wait();
}

// The write enters the backlog through a job, which keeps it in call order with reads and leaves
// the backlog to the worker alone. A write may run more than once, after a rollback or in a new
// file, so it must hold copies of what it needs.
void SqliteHistoryStore::enqueue(Write write) {
    run([this, write = std::move(write)]() mutable { backlog.push_back(std::move(write)); });
}

// A record with a known key replaces the whole row, including any ending stored earlier; values
// absent from the new record become NULL.
void SqliteHistoryStore::add(const ReminderRecord &record) {
    enqueue([record](sqlite3 *handle) {
        Statement insert(handle, "INSERT OR REPLACE INTO reminders(key, action, title, source, due, shown,"
                                 " heldSeconds, heldReason, ended, ending, missedReason)"
                                 " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, record.key.toString(QUuid::WithoutBraces));
        insert.bind(2, record.action.rawValue());
        // The title column is NOT NULL, and a null QString would be bound as NULL and fail the
        // whole transaction.
        insert.bind(3, record.title.isNull() ? QStringLiteral("") : record.title);
        insert.bind(4, sourceName(record.source));
        insert.bind(5, storedInstant(record.dueAt));
        insert.bind(6, record.shownAt);
        insert.bind(7, record.heldSeconds);
        insert.bind(8, record.heldReason ? heldReasonName(*record.heldReason) : QString());
        insert.bind(9, record.endedAt);
        insert.bind(10, record.ending ? endingName(*record.ending) : QString());
        insert.bind(11, record.missReason ? missReasonName(*record.missReason) : QString());
        return stepDone(insert);
    });
}

// Updates by key, which must be written in the same form without braces that add() uses. A key
// that is not in the table changes no row and still counts as success.
void SqliteHistoryStore::finish(const QUuid &key, Instant endedAt, ReminderEnding ending) {
    enqueue([key, endedAt, ending](sqlite3 *handle) {
        Statement update(handle, "UPDATE reminders SET ended = ?, ending = ? WHERE key = ?");
        update.bind(1, storedInstant(endedAt));
        update.bind(2, endingName(ending));
        update.bind(3, key.toString(QUuid::WithoutBraces));
        return stepDone(update);
    });
}

void SqliteHistoryStore::clear() {
    // Taken at the call and not when the worker gets to it, so the new beginning is the moment the
    // history was cleared even if the write has to wait.
    const Instant now = clock.now();
    enqueue([now](sqlite3 *handle) {
        int code = exec(handle, "DELETE FROM reminders");
        if (code == SQLITE_OK) {
            Statement begun(handle, "INSERT OR REPLACE INTO store(name, value) VALUES('begunAt', ?)");
            begun.bind(1, storedInstant(now));
            code = stepDone(begun);
        }
        return code;
    });
    run([this, now] {
        // VACUUM cannot run inside a transaction, so the delete is committed first. An empty
        // backlog on a writable store shows that it was; after a failure the delete stays queued
        // and the status is left alone.
        writeBacklog();
        if (backlog.empty() && writable) {
            // Nothing of the old records stays behind in the write-ahead log or free pages.
            exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
            exec(db, "VACUUM");
            setStatus([now](HistoryStatus &status) {
                status.recordsSince = now;
                status.startedAfresh = false;
            });
        }
    });
}

// Returns records due from the first instant up to but not including the second: for 100 to 200,
// one due at 100 is in and one due at 200 is not, so adjoining ranges share no record. Without an
// open database the list is empty.
QList<ReminderRecord> SqliteHistoryStore::records(Instant from, Instant to) {
    std::promise<QList<ReminderRecord>> answer;
    // Capturing by reference works because the caller stays blocked in get() below until the
    // answer is set.
    run([&] {
        writeBacklog();
        QList<ReminderRecord> found;
        if (db) {
            Statement select(db, (QByteArray(selectColumns) + " WHERE due >= ? AND due < ? ORDER BY due").constData());
            select.bind(1, storedInstant(from));
            select.bind(2, storedInstant(to));
            while (select.ok() && select.step() == SQLITE_ROW) {
                if (auto record = recordFrom(select)) {
                    found << *record;
                }
            }
        }
        answer.set_value(found);
    });
    return answer.get_future().get();
}

// True means the reading reached the last row. A visitor that returns false, a read error, or an
// existing file that is not open gives false. The visitor runs on the worker thread, so it must
// not call records(), visitAll() or waitForWrites(), which would wait for that same thread.
bool SqliteHistoryStore::visitAll(const std::function<bool(const ReminderRecord &)> &visitor) {
    std::promise<bool> answer;
    run([&] {
        writeBacklog();
        if (!db) {
            // Nothing to read is an empty history; a file that cannot be opened is not.
            answer.set_value(!QFileInfo::exists(file));
            return;
        }
        Statement select(db, (QByteArray(selectColumns) + " ORDER BY due, shown").constData());
        int code = select.ok() ? SQLITE_ROW : select.prepareCode();
        // The last step code is kept after the loop, since SQLITE_DONE alone tells a finished read
        // from one broken off by an error.
        while (select.ok() && (code = select.step()) == SQLITE_ROW) {
            if (auto record = recordFrom(select); record && !visitor(*record)) {
                answer.set_value(false);
                return;
            }
        }
        answer.set_value(code == SQLITE_DONE);
    });
    return answer.get_future().get();
}

HistoryStatus SqliteHistoryStore::status() const {
    std::lock_guard guard(lock);
    return current;
}

// The change runs with the lock held, so it must not call status(), setStatus() or run(), which
// take the same lock.
void SqliteHistoryStore::setStatus(const std::function<void(HistoryStatus &)> &change) {
    std::lock_guard guard(lock);
    change(current);
}

bool SqliteHistoryStore::openFile(int flags) {
    closeDatabase();
    const int code = sqlite3_open_v2(QFile::encodeName(file).constData(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, and it has to be closed all the
        // same.
        closeDatabase();
        failed(code, QStringLiteral("open"));
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    // Only the worker waits here, never the tick.
    sqlite3_busy_timeout(db, 250);
    return true;
}

// Also drops writable, so no path can go on writing through a closed handle. It leaves opened
// alone; a caller that wants the file opened again must reset that itself.
void SqliteHistoryStore::closeDatabase() {
    if (db) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
    writable = false;
}

bool SqliteHistoryStore::setAside(const QString &why) {
    // The connection is closed before the file is renamed, so SQLite does not keep working on the
    // moved file.
    closeDatabase();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHHmmss"));
    const QString aside = file + QStringLiteral(".broken-") + stamp;
    // QFile::rename does not overwrite, so if a file with the same stamp, exact to the second,
    // already exists, this fails and both files stay as they are.
    if (!QFile::rename(file, aside)) {
        logLine(QStringLiteral("Restova could not set aside the unreadable history ") + file + QStringLiteral(" (") +
                why + QStringLiteral(")"));
        return false;
    }
    // The old file's log and index belong to it; a new store must not pick them up.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = file + QLatin1String(suffix);
        if (QFileInfo::exists(side)) {
            QFile::rename(side, aside + QLatin1String(suffix));
        }
    }
    logLine(QStringLiteral("Restova set aside the history it could not read (") + why + QStringLiteral(") as ") +
            aside + QStringLiteral(" and began a new one"));
    setStatus([](HistoryStatus &status) { status.startedAfresh = true; });
    return true;
}

// Opens, checks and upgrades the file. Every failure leaves opened false, so the next backlog
// write tries again from the start; once opened is true, further calls do nothing.
void SqliteHistoryStore::openOnWorker() {
    if (opened) {
        return;
    }
    const bool readOnly = access == Access::readOnly;
    if (readOnly && !QFileInfo::exists(file)) {
        return; // an empty history
    }
    if (!readOnly && !QDir().mkpath(QFileInfo(file).absolutePath())) {
        failed(SQLITE_CANTOPEN, QStringLiteral("folder"));
        return;
    }
    // A file that is no SQLite database at all (or was cut off before its header) is set aside unopened.
    if (QFile existing(file); !readOnly && existing.open(QIODevice::ReadOnly) && existing.size() > 0) {
        const QByteArray header = existing.read(16);
        existing.close();
        // The signature is 15 characters plus a zero byte, hence the explicit length of 16. A file
        // shorter than that yields a shorter array and so never matches.
        if (header != QByteArray("SQLite format 3", 16) && !setAside(QStringLiteral("not a database"))) {
            return;
        }
    }
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // The second round is for the new file after the first was set aside. If that one is rejected
    // too, the function gives up instead of renaming again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!openFile(flags)) {
            return;
        }
        int code = SQLITE_OK;
        const auto version = pragmaNumber(db, "PRAGMA user_version", &code);
        const auto application = code == SQLITE_OK ? pragmaNumber(db, "PRAGMA application_id", &code) : std::nullopt;
        // Each query runs only if the one before succeeded, so the first error code survives. The
        // values are dereferenced below just where the code is SQLITE_OK, and these queries then
        // yield one row each.
        const auto tables = code == SQLITE_OK
                                ? pragmaNumber(db, "SELECT count(*) FROM sqlite_master", &code)
                                : std::nullopt;
        const auto ours = code == SQLITE_OK
                              ? pragmaNumber(db, "SELECT count(*) FROM sqlite_master WHERE name = 'reminders'", &code)
                              : std::nullopt;
        // A locked or unreadable file may be perfectly good, so it is reported and left in place
        // for a later attempt.
        if (code != SQLITE_OK && !isDamage(code)) {
            failed(code, QStringLiteral("open"));
            closeDatabase();
            return;
        }
        QString damage;
        if (isDamage(code)) {
            damage = QString::fromUtf8(sqlite3_errstr(code));
        } else if ((*version == 0 && *tables > 0) ||
                   // Version 1 carried no application id yet.
                   (*version > 0 && ((*application != applicationID && *application != 0) || *ours == 0))) {
            // Examples: version 0 with no tables is a new file and passes; version 0 with five
            // tables is foreign; version 1 with application id 0 and a reminders table is an older
            // file of our own.
            damage = QStringLiteral("another program's database");
        } else if (*version > schemaVersion) {
            closeDatabase();
            if (openFile(SQLITE_OPEN_READONLY)) {
                logLine(QStringLiteral("Restova found a history from a newer version (schema ") +
                        QString::number(*version) + QStringLiteral("); it is shown but not written: ") + file);
                // Opened without writable is the state that makes writeBacklog() discard writes
                // instead of retrying them.
                opened = true;
                setStatus([](HistoryStatus &status) { status.state = HistoryStatus::State::readOnly; });
                readSince();
            }
            return;
        } else if (const auto check = [&] {
                       Statement quick(db, "PRAGMA quick_check");
                       return quick.ok() && quick.step() == SQLITE_ROW ? quick.text(0) : QStringLiteral("unreadable");
                   }();
                   check != QLatin1String("ok")) {
            damage = QStringLiteral("damaged: ") + check;
        }
        if (damage.isEmpty()) {
            break;
        }
        // Read-only access must not rename the file, so there any damage ends the attempt.
        if (readOnly || attempt > 0 || !setAside(damage)) {
            closeDatabase();
            return;
        }
    }
    if (readOnly) {
        opened = true;
        readSince();
        return;
    }
    // These settings come before migrate() because SQLite does not change the journal mode or
    // synchronous inside a transaction.
    int code = exec(db, "PRAGMA journal_mode=WAL");
    if (code == SQLITE_OK) {
        // A week's reads and one row's writes need little cache; the default would grow to 2 MiB.
        code = exec(db, "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-256");
    }
    if (code == SQLITE_OK) {
        code = migrate();
    }
    if (code == SQLITE_OK) {
        // Still on screen when Restova last stopped: killed, or the machine went down.
        code = exec(db, "UPDATE reminders SET ending = 'interrupted' WHERE ending IS NULL");
    }
    if (code != SQLITE_OK) {
        failed(code, QStringLiteral("open"));
        closeDatabase();
        return;
    }
    // Set after the steps above have succeeded; pruneIfDue() needs writable and would return at
    // once without it.
    opened = true;
    writable = true;
    readSince();
    pruneIfDue();
    recovered();
}

// The version counts the steps already applied, and migrations[step] leads from step to step + 1:
// a file at version 1 runs just migrations[1] and ends at 2, while a new file at 0 runs both.
int SqliteHistoryStore::migrate() {
    int code = SQLITE_OK;
    const qint64 version = pragmaNumber(db, "PRAGMA user_version", &code).value_or(0);
    if (code != SQLITE_OK || version >= schemaVersion) {
        return code;
    }
    code = exec(db, "BEGIN IMMEDIATE");
    for (qint64 step = version; code == SQLITE_OK && step < schemaVersion; ++step) {
        code = exec(db, migrations[step]);
    }
    if (code == SQLITE_OK) {
        // The stamp belongs to the same transaction as the steps, so an interrupted upgrade keeps
        // the old version number together with the old tables.
        const QByteArray stamp = "PRAGMA user_version = " + QByteArray::number(schemaVersion) +
                                 "; PRAGMA application_id = " + QByteArray::number(applicationID);
        code = exec(db, stamp.constData());
    }
    code = code == SQLITE_OK ? exec(db, "COMMIT") : code;
    if (code != SQLITE_OK) {
        // If BEGIN itself failed there is nothing to roll back; that error is ignored and the
        // first code is returned.
        exec(db, "ROLLBACK");
    } else if (version > 0) {
        logLine(QStringLiteral("Restova updated its history from schema ") + QString::number(version) +
                QStringLiteral(" to ") + QString::number(schemaVersion));
    }
    return code;
}

void SqliteHistoryStore::readSince() {
    // The earlier of the stored beginning and the oldest due time wins: with begunAt 1000 and a
    // reminder due at 900 the result is 900. MIN skips NULL, so an empty reminders table leaves
    // begunAt.
    Statement begun(db, "SELECT MIN(v) FROM (SELECT value AS v FROM store WHERE name = 'begunAt'"
                        " UNION ALL SELECT MIN(due) FROM reminders)");
    std::optional<Instant> since;
    if (begun.ok() && begun.step() == SQLITE_ROW && !begun.isNull(0)) {
        since = loadedInstant(begun.real(0));
    }
    setStatus([since](HistoryStatus &status) { status.recordsSince = since; });
}

// Brings the waiting writes into the file, opening it first if needed. On an ordinary failure the
// backlog stays whole and is tried again after the next batch of jobs.
void SqliteHistoryStore::writeBacklog() {
    if (backlog.empty()) {
        return;
    }
    if (access == Access::readOnly) {
        backlog.clear();
        return;
    }
    if (!opened) {
        openOnWorker();
    }
    if (opened && !writable) {
        backlog.clear(); // a newer schema: never written
        return;
    }
    // Held for a later attempt while the store cannot be written, within reason.
    constexpr size_t backlogLimit = 10000;
    // The oldest writes go first: of 10003 waiting, three are dropped and the newest 10000 stay.
    while (backlog.size() > backlogLimit) {
        backlog.pop_front();
    }
    if (!db) {
        return;
    }
    // IMMEDIATE takes the write lock at the start, so another program's lock shows up here and not
    // halfway through the writes.
    int code = exec(db, "BEGIN IMMEDIATE");
    for (auto it = backlog.begin(); code == SQLITE_OK && it != backlog.end(); ++it) {
        code = (*it)(db);
    }
    code = code == SQLITE_OK ? exec(db, "COMMIT") : code;
    if (code != SQLITE_OK) {
        exec(db, "ROLLBACK");
        if (isDamage(code)) {
            // Found damaged while running: set aside and write into a new store.
            opened = false;
            if (setAside(QString::fromUtf8(sqlite3_errstr(code)))) {
                openOnWorker();
                if (writable) {
                    // The backlog is still complete after the rollback, so the same writes now go
                    // into the new file. It calls itself only once reopening has made the store
                    // writable.
                    writeBacklog();
                }
            }
            return;
        }
        failed(code, QStringLiteral("write"));
        return;
    }
    // Cleared after COMMIT and not before, since until then a rollback would have undone the
    // writes.
    backlog.clear();
    recovered();
    pruneIfDue();
}

void SqliteHistoryStore::pruneIfDue() {
    const Instant now = clock.now();
    // Zero means there has been no pruning since the store object was made, so the first call goes
    // ahead without waiting for the interval.
    if (!writable || (lastPrune != 0 && now - lastPrune < historyPruneInterval)) {
        return;
    }
    // Noted before the delete, so a failed attempt also waits for the next interval rather than
    // being repeated after each write.
    lastPrune = now;
    Statement prune(db, "DELETE FROM reminders WHERE due < ?");
    prune.bind(1, storedInstant(now - historyRetentionSeconds));
    // Deleting old rows can move the oldest due time, so the start shown in the status is read
    // again, but just when rows really went.
    if (stepDone(prune) == SQLITE_OK && sqlite3_changes(db) > 0) {
        readSince();
    }
}

void SqliteHistoryStore::failed(int code, const QString &where) {
    const QString cause = causeOf(code);
    // Logs a cause once, not at each retry. If the disk is full at 100 and the folder turns
    // read-only at 160, there are two log lines, while failingSince stays 100.
    if (cause != failingCause) {
        failingCause = cause;
        logLine(QStringLiteral("Restova cannot record its history (") + cause + QStringLiteral(", ") + where +
                QStringLiteral("): ") + file);
    }
    const Instant now = clock.now();
    setStatus([now](HistoryStatus &status) {
        if (status.state != HistoryStatus::State::failing) {
            status.failingSince = now;
        }
        status.state = HistoryStatus::State::failing;
    });
}

// Runs after each successful commit as well as after opening, so the log line depends on a
// remembered cause. Clearing it lets the same cause be logged again if it returns.
void SqliteHistoryStore::recovered() {
    if (!failingCause.isEmpty()) {
        logLine(QStringLiteral("Restova records its history again: ") + file);
        failingCause.clear();
    }
    setStatus([](HistoryStatus &status) {
        status.state = HistoryStatus::State::recording;
        status.failingSince.reset();
    });
}
