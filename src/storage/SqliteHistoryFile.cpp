#include "storage/SqliteHistoryFile.h"

#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// Stored as Unix seconds, so the file reads plainly in any SQLite tool.
double storedInstant(Instant instant) {
    // Instants count from another reference date than Unix time, so every bound or loaded instant
    // must pass through this pair. Instant 0 is stored as unixSecondsAtReferenceDate and comes
    // back as 0.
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
// The entry at index n takes version n to n + 1, so the number of entries has to equal the version
// migrate() stamps.
static_assert(std::size(migrations) == SqliteHistoryFile::schemaVersion);

// storedFrom() reads these columns by position, so a change in their order must be made there too.
const char *const selectColumns =
    "SELECT key, action, title, source, due, shown, heldSeconds, heldReason, ended, ending, missedReason"
    " FROM reminders";

// Runs every statement in the text and stops at the first that fails, with its code as the result.
int exec(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// One prepared statement, finalized on every path.
class Statement {
public:
    // A failed prepare leaves the statement null, which finalize accepts; callers learn of it
    // through ok() or prepareCode().
    Statement(sqlite3 *db, const char *sql) { code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
    ~Statement() { sqlite3_finalize(statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool ok() const { return code == SQLITE_OK; }
    int prepareCode() const { return code; }
    void bind(int index, const QString &text) {
        // A null string becomes NULL, while an empty one is stored as empty text. applyWrite()
        // relies on this difference.
        if (text.isNull()) {
            sqlite3_bind_null(statement, index);
        } else {
            const QByteArray utf8 = text.toUtf8();
            // SQLite has to take its own copy here, since the UTF-8 bytes are gone at the end of
            // this block, before the statement is stepped.
            sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
    }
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
        // The text is fetched before its length, so the byte count refers to the UTF-8 form. A
        // NULL column gives a null string.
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

// Runs a statement whose rows do not matter and folds prepare and step into one code, SQLITE_OK
// for success.
int stepDone(Statement &statement) {
    if (!statement.ok()) {
        return statement.prepareCode();
    }
    const int code = statement.step();
    return code == SQLITE_DONE || code == SQLITE_ROW ? SQLITE_OK : code;
}

// Gives the first column of the first row. An empty result with SQLITE_OK in code means there was
// no row; any other code is the failure.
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

StoredReminder storedFrom(const Statement &row) {
    StoredReminder stored;
    stored.key = row.text(0);
    stored.action = row.text(1);
    stored.title = row.text(2);
    stored.source = row.text(3);
    stored.due = loadedInstant(row.real(4));
    if (!row.isNull(5)) {
        stored.shown = loadedInstant(row.real(5));
    }
    stored.heldSeconds = row.real(6);
    stored.heldReason = row.text(7);
    if (!row.isNull(8)) {
        stored.ended = loadedInstant(row.real(8));
    }
    stored.ending = row.text(9);
    stored.missedReason = row.text(10);
    return stored;
}

// Applies one write inside the transaction that write() has begun; a code other than SQLITE_OK
// makes that caller roll back the whole batch.
int applyWrite(sqlite3 *db, const HistoryWrite &write) {
    const StoredReminder &row = write.row;
    switch (write.kind) {
    case HistoryWrite::Kind::add: {
        // Replacing lets the same key be added twice without breaking the primary key: the later
        // row wins.
        Statement insert(db, "INSERT OR REPLACE INTO reminders(key, action, title, source, due, shown,"
                             " heldSeconds, heldReason, ended, ending, missedReason)"
                             " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, row.key);
        insert.bind(2, row.action);
        // The title column is NOT NULL, so a null title goes in as empty text; as NULL it would
        // fail the batch.
        insert.bind(3, row.title.isNull() ? QStringLiteral("") : row.title);
        insert.bind(4, row.source);
        insert.bind(5, storedInstant(row.due));
        insert.bind(6, row.shown);
        insert.bind(7, row.heldSeconds);
        insert.bind(8, row.heldReason.isEmpty() ? QString() : row.heldReason);
        insert.bind(9, row.ended);
        // An open reminder must have NULL here, not empty text, because check() finds interrupted
        // reminders by "ending IS NULL".
        insert.bind(10, row.ending.isEmpty() ? QString() : row.ending);
        insert.bind(11, row.missedReason.isEmpty() ? QString() : row.missedReason);
        return stepDone(insert);
    }
    case HistoryWrite::Kind::finish: {
        // A key that is not in the table changes no row and still counts as success, so a finish
        // for a cleared reminder does not hold up its batch.
        Statement update(db, "UPDATE reminders SET ended = ?, ending = ? WHERE key = ?");
        update.bind(1, storedInstant(write.at));
        update.bind(2, row.ending);
        update.bind(3, row.key);
        return stepDone(update);
    }
    case HistoryWrite::Kind::clear: {
        int code = exec(db, "DELETE FROM reminders");
        if (code == SQLITE_OK) {
            // The start of the new history is stored with the deletion, so readSince() has a date
            // even while no reminder is left.
            Statement begun(db, "INSERT OR REPLACE INTO store(name, value) VALUES('begunAt', ?)");
            begun.bind(1, storedInstant(write.at));
            code = stepDone(begun);
        }
        return code;
    }
    }
    return SQLITE_MISUSE;
}

// The words a log line and the user get for what stopped the writes.
QString causeOf(int code) {
    // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
    // & 0xff is 5, SQLITE_BUSY.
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

// Tells a file whose contents are bad, which may be set aside, from one that merely cannot be
// reached now, which must be left in place.
bool isDamage(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

} // namespace

SqliteHistoryFile::SqliteHistoryFile(QString path, bool readOnly, const Clock &clockSource, HistoryFileState &fileState)
    : file(std::move(path)), readOnlyAccess(readOnly), clock(clockSource), state(fileState) {}

SqliteHistoryFile::~SqliteHistoryFile() {
    closeDatabase();
}

void SqliteHistoryFile::release() {
    // SQLite must have no open connection at this point, so the file objects have to be destroyed
    // first.
    sqlite3_shutdown();
}

bool SqliteHistoryFile::openFile(int flags) {
    closeDatabase();
    const int code = sqlite3_open_v2(QFile::encodeName(file).constData(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // as well.
        closeDatabase();
        failed(code, QStringLiteral("open"));
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    // The file is closed after every batch: a checkpoint (and its fsyncs) at each close would cost the
    // disk for nothing; SQLite checkpoints as the log grows instead.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Only the store's thread waits here, never the tick.
    sqlite3_busy_timeout(db, 250);
    return true;
}

void SqliteHistoryFile::closeDatabase() {
    if (db) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
    // The right to write belongs to one connection; each opening has to establish it anew.
    writable = false;
}

// Renames the file out of the way so the next opening creates a new one; the old data is kept. The
// connection is closed first, so nothing is still using the file under its old name.
bool SqliteHistoryFile::setAside(const QString &why) {
    closeDatabase();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHHmmss"));
    const QString aside = file + QStringLiteral(".broken-") + stamp;
    // QFile::rename does not overwrite, so a file set aside earlier is kept and a name already
    // taken counts as a failure. The side files move only after this succeeds, so they stay with
    // their database.
    if (!QFile::rename(file, aside)) {
        failed(SQLITE_CANTOPEN, QStringLiteral("setting aside a file it cannot read"));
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
    // Also read by write(), which does not set a file aside again while this is true.
    state.status.startedAfresh = true;
    return true;
}

bool SqliteHistoryFile::open() {
    // Several jobs of a batch call this in turn and share the one connection.
    if (db) {
        return true;
    }
    const bool readOnly = readOnlyAccess || state.readOnly;
    // A missing file is no failure for a reader: failed() is not called, and visitRows() reports a
    // completed visit.
    if (readOnlyAccess && !QFileInfo::exists(file)) {
        return false; // an empty history
    }
    if (state.checked) {
        if (!openFile(readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
            return false;
        }
        // These two settings last only as long as the connection, so they are repeated here; the
        // WAL mode set in check() is kept in the file itself.
        writable = !readOnly && exec(db, "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-256") == SQLITE_OK;
        return true;
    }
    return check();
}

// The first opening in a process: the file is checked, set aside when it is not a Restova history,
// migrated, and what was on screen when Restova last stopped is marked.
bool SqliteHistoryFile::check() {
    const bool readOnly = readOnlyAccess;
    if (!readOnly && !QDir().mkpath(QFileInfo(file).absolutePath())) {
        failed(SQLITE_CANTOPEN, QStringLiteral("folder"));
        return false;
    }
    // A file that is no SQLite database at all (or was cut off before its header) is set aside unopened.
    if (QFile existing(file); !readOnly && existing.open(QIODevice::ReadOnly) && existing.size() > 0) {
        // The header is 15 characters and a closing zero byte, 16 in all. A shorter file fails the
        // comparison too, while an empty or missing one skips this test and becomes a new
        // database.
        const QByteArray header = existing.read(16);
        existing.close();
        if (header != QByteArray("SQLite format 3", 16) && !setAside(QStringLiteral("not a database"))) {
            return false;
        }
    }
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // The first pass may set a bad file aside, and the second then examines the new one. A second
    // bad result gives up instead of renaming again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!openFile(flags)) {
            return false;
        }
        int code = SQLITE_OK;
        // Each query runs only if those before it succeeded, so code keeps the first failure and
        // the numbers are used below only when all were read.
        const auto version = pragmaNumber(db, "PRAGMA user_version", &code);
        const auto application = code == SQLITE_OK ? pragmaNumber(db, "PRAGMA application_id", &code) : std::nullopt;
        const auto tables = code == SQLITE_OK
                                ? pragmaNumber(db, "SELECT count(*) FROM sqlite_master", &code)
                                : std::nullopt;
        const auto ours = code == SQLITE_OK
                              ? pragmaNumber(db, "SELECT count(*) FROM sqlite_master WHERE name = 'reminders'", &code)
                              : std::nullopt;
        // A file that is locked or not permitted may be perfectly sound, so this ends the attempt
        // without setting it aside.
        if (code != SQLITE_OK && !isDamage(code)) {
            failed(code, QStringLiteral("open"));
            closeDatabase();
            return false;
        }
        QString damage;
        // Version 0 with no tables passes as a new file, while version 0 with tables belongs to
        // something else. A later version needs a reminders table and an application id that is
        // ours or 0.
        if (isDamage(code)) {
            damage = QString::fromUtf8(sqlite3_errstr(code));
        } else if ((*version == 0 && *tables > 0) ||
                   // Version 1 carried no application id yet.
                   (*version > 0 && ((*application != applicationID && *application != 0) || *ours == 0))) {
            damage = QStringLiteral("another program's database");
        } else if (*version > schemaVersion) {
            // Reopened read-only, and returned before the migration and the marking below, so a
            // schema this code does not know is not changed.
            closeDatabase();
            if (!openFile(SQLITE_OPEN_READONLY)) {
                return false;
            }
            logLine(QStringLiteral("Restova found a history from a newer version (schema ") +
                    QString::number(*version) + QStringLiteral("); it is shown but not written: ") + file);
            state.checked = true;
            state.readOnly = true;
            state.status.state = HistoryStatus::State::readOnly;
            readSince();
            return true;
        } else if (const auto result = [&] {
                       // quick_check answers with the single row "ok" for a sound file; otherwise
                       // its first row describes the damage.
                       Statement quick(db, "PRAGMA quick_check");
                       return quick.ok() && quick.step() == SQLITE_ROW ? quick.text(0) : QStringLiteral("unreadable");
                   }();
                   result != QLatin1String("ok")) {
            damage = QStringLiteral("damaged: ") + result;
        }
        if (damage.isEmpty()) {
            break;
        }
        // A reader does not rename the file, even a damaged one; it just reports that it cannot be
        // opened.
        if (readOnly || attempt > 0 || !setAside(damage)) {
            closeDatabase();
            return false;
        }
    }
    if (readOnly) {
        state.checked = true;
        readSince();
        return true;
    }
    int code = exec(db, "PRAGMA journal_mode=WAL");
    if (code == SQLITE_OK) {
        // A week's reads and one row's writes need little cache; the default would grow to 2 MiB.
        code = exec(db, "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-256");
    }
    // Migration comes before the marking, since in a new file the reminders table does not exist
    // until then.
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
        return false;
    }
    // Set only once every step has succeeded, so after a failure the next opening goes through the
    // whole check again.
    state.checked = true;
    writable = true;
    readSince();
    // Needs the writable flag set above, and comes after readSince(), which it repeats only when
    // rows were removed.
    pruneIfDue();
    recovered();
    return true;
}

// Brings the schema up in one transaction. A new file at version 0 runs both steps, one at version
// 1 only the second, and a current one returns before the transaction begins.
int SqliteHistoryFile::migrate() {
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
        const QByteArray stamp = "PRAGMA user_version = " + QByteArray::number(schemaVersion) +
                                 "; PRAGMA application_id = " + QByteArray::number(applicationID);
        code = exec(db, stamp.constData());
    }
    code = code == SQLITE_OK ? exec(db, "COMMIT") : code;
    if (code != SQLITE_OK) {
        exec(db, "ROLLBACK");
    } else if (version > 0) {
        logLine(QStringLiteral("Restova updated its history from schema ") + QString::number(version) +
                QStringLiteral(" to ") + QString::number(schemaVersion));
    }
    return code;
}

// Takes the earlier of the stored beginning and the oldest due time: with 500 stored and a
// reminder due at 300 the answer is 300, and without reminders it is 500.
void SqliteHistoryFile::readSince() {
    Statement begun(db, "SELECT MIN(v) FROM (SELECT value AS v FROM store WHERE name = 'begunAt'"
                        " UNION ALL SELECT MIN(due) FROM reminders)");
    std::optional<Instant> since;
    if (begun.ok() && begun.step() == SQLITE_ROW && !begun.isNull(0)) {
        since = loadedInstant(begun.real(0));
    }
    state.status.recordsSince = since;
}

// True tells the caller it may drop the writes, false that it should keep them all. A read-only
// file therefore answers true although nothing is stored.
bool SqliteHistoryFile::write(const std::deque<HistoryWrite> &writes) {
    if (writes.empty() || readOnlyAccess) {
        return true;
    }
    if (!open()) {
        return false;
    }
    if (!writable) {
        return true; // a newer schema: never written
    }
    // Takes the write lock at the start, so another program's lock shows up here, after the busy
    // timeout, and not halfway through the batch.
    int code = exec(db, "BEGIN IMMEDIATE");
    bool cleared = false;
    Instant clearedAt = 0;
    // The order of the queue counts: a clear removes the reminders added before it in the batch
    // and leaves those added after it.
    for (auto it = writes.begin(); code == SQLITE_OK && it != writes.end(); ++it) {
        code = applyWrite(db, *it);
        if (it->kind == HistoryWrite::Kind::clear) {
            cleared = true;
            clearedAt = it->at;
        }
    }
    code = code == SQLITE_OK ? exec(db, "COMMIT") : code;
    if (code != SQLITE_OK) {
        // Nothing of the batch remains after this, so the same writes can be repeated, here in a
        // new store or later by the caller.
        exec(db, "ROLLBACK");
        // setAside() sets startedAfresh, so the repeated write below cannot come this way again; a
        // second damage is reported as an ordinary failure.
        if (isDamage(code) && !state.status.startedAfresh) {
            // Found damaged while running: set aside and write into a new store.
            state.checked = false;
            return setAside(QString::fromUtf8(sqlite3_errstr(code))) && check() && write(writes);
        }
        failed(code, QStringLiteral("write"));
        return false;
    }
    if (cleared) {
        // Nothing of the old records stays behind in the write-ahead log or free pages.
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        // Must come after the commit, because SQLite refuses VACUUM inside a transaction.
        exec(db, "VACUUM");
        state.status.recordsSince = clearedAt;
        // The user has begun a new history on purpose, so the notice about a replaced file ends,
        // and later damage may be set aside again.
        state.status.startedAfresh = false;
    }
    recovered();
    pruneIfDue();
    return true;
}

std::optional<QList<StoredReminder>> SqliteHistoryFile::rows(Instant from, Instant to) {
    if (!open()) {
        return std::nullopt;
    }
    // The start is included and the end is not, so a reminder due exactly between two adjoining
    // ranges is found once, in the later one.
    Statement select(db, (QByteArray(selectColumns) + " WHERE due >= ? AND due < ? ORDER BY due").constData());
    select.bind(1, storedInstant(from));
    select.bind(2, storedInstant(to));
    QList<StoredReminder> found;
    while (select.ok() && select.step() == SQLITE_ROW) {
        found << storedFrom(select);
    }
    return found;
}

bool SqliteHistoryFile::visitRows(const std::function<bool(const StoredReminder &)> &visitor) {
    if (!open()) {
        // Nothing to read is an empty history; a file that cannot be opened is not.
        return readOnlyAccess && !QFileInfo::exists(file);
    }
    Statement select(db, (QByteArray(selectColumns) + " ORDER BY due, shown").constData());
    // Starting from the prepare code makes a query that could not be prepared return false below,
    // as a read that broke off does.
    int code = select.ok() ? SQLITE_ROW : select.prepareCode();
    while (select.ok() && (code = select.step()) == SQLITE_ROW) {
        if (!visitor(storedFrom(select))) {
            return false;
        }
    }
    return code == SQLITE_DONE;
}

void SqliteHistoryFile::pruneIfDue() {
    const Instant now = clock.now();
    // A lastPrune of 0 means no pruning yet in this process. The time is kept in the shared state,
    // so reopening the file for each batch does not prune each time.
    if (!writable || (state.lastPrune != 0 && now - state.lastPrune < historyPruneInterval)) {
        return;
    }
    // Noted before the deletion, so one that fails also waits a full interval before it is tried
    // again.
    state.lastPrune = now;
    Statement prune(db, "DELETE FROM reminders WHERE due < ?");
    prune.bind(1, storedInstant(now - historyRetentionSeconds));
    // The oldest reminder may be among those removed, so the beginning of the records is worked
    // out again.
    if (stepDone(prune) == SQLITE_OK && sqlite3_changes(db) > 0) {
        readSince();
    }
}

// Logs when the cause changes, not at each failure: a disk that stays full for ten attempts gives
// one line, and a lock after that gives another.
void SqliteHistoryFile::failed(int code, const QString &where) {
    const QString cause = causeOf(code);
    if (cause != state.failingCause) {
        state.failingCause = cause;
        logLine(QStringLiteral("Restova cannot record its history (") + cause + QStringLiteral(", ") + where +
                QStringLiteral("): ") + file);
    }
    // The time of the first failure is kept while failures go on, even when their cause changes.
    if (state.status.state != HistoryStatus::State::failing) {
        state.status.failingSince = clock.now();
    }
    state.status.state = HistoryStatus::State::failing;
}

// Called after each successful write, but logs only if a cause was noted before. Clearing the
// cause lets the same trouble be logged again if it returns.
void SqliteHistoryFile::recovered() {
    if (!state.failingCause.isEmpty()) {
        logLine(QStringLiteral("Restova records its history again: ") + file);
        state.failingCause.clear();
    }
    state.status.state = HistoryStatus::State::recording;
    state.status.failingSince.reset();
}

// Gives the same access without a module to load. Release stays empty, which
// HistoryStoreThread::letGo() tests for before calling it.
HistoryFileAccess linkedSqliteFiles() {
    HistoryFileAccess access;
    access.open = [](const QString &path, bool readOnly, const Clock &clock, HistoryFileState &state) {
        return std::make_unique<SqliteHistoryFile>(path, readOnly, clock, state);
    };
    // Linked in, SQLite may serve other code of the process too: it is left initialised.
    return access;
}
