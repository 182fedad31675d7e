// The SQLite store on real files: a new store, the migrations, damaged and foreign files, a newer
// schema, a locked store, retention and clearing.
#include "history/HistoryFixtures.h"
#include "support/fakes/FakeClock.h"
#include "platform/Log.h"
#include "storage/SqliteHistoryStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A fixed moment, so that every due time and clock step below is exact; the store gets it through
// FakeClock.
const Instant start = instantFromDateTime(QDateTime(QDate(2027, 1, 4), QTime(9, 0), QTimeZone::utc()));

// Each test gets its own folder, clock and list of log lines. Stores are locals of the tests, so
// they end before the clock they were given and before the folder is removed.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() {
        setLogObserver([this](const QString &line) { lines << line; });
    }
    // The observer writes into `lines` through `this`. The destructor body runs before the members
    // are destroyed, so it is unhooked while the list still exists.
    ~StoreTest() override { setLogObserver(nullptr); }

    // Waits after the open because the tests look at files, log lines and status as soon as this
    // returns.
    std::unique_ptr<SqliteHistoryStore> openStore(SqliteHistoryStore::Access access =
                                                      SqliteHistoryStore::Access::readWrite) {
        auto store = std::make_unique<SqliteHistoryStore>(path, clock, access);
        store->open();
        store->waitForWrites();
        return store;
    }
    QStringList linesWith(const char *text) const { return lines.filter(QLatin1String(text)); }
    // The files set aside, without the log and index that go with them.
    QStringList setAsideFiles() const {
        QStringList files = QDir(dir.path()).entryList({QStringLiteral("history.sqlite.broken-*")}, QDir::Files);
        files.removeIf([](const QString &name) { return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")); });
        return files;
    }

    // Declared before `path`, which is built from it: members are initialised in this order.
    QTemporaryDir dir;
    QString path = dir.path() + QStringLiteral("/history.sqlite");
    FakeClock clock{start};
    QStringList lines;
};

TEST_F(StoreTest, aNewStoreIsAVersionedWalDatabase) {
    {
        // The inner block closes the store, so the raw connection below reads what is left on
        // disk.
        auto store = openStore();
        EXPECT_EQ(store->status().state, HistoryStatus::State::recording);
        store->add(fixtureRecord(start, ReminderEnding::closed));
        // Read straight after the add with no waitForWrites: a read has to include records added
        // just before it.
        EXPECT_EQ(store->records(start - 1, start + 1).size(), 1);
    }
    RawDatabase raw(path);
    EXPECT_EQ(raw.value("PRAGMA user_version"), QString::number(SqliteHistoryStore::schemaVersion));
    EXPECT_EQ(raw.value("PRAGMA application_id"), QString::number(SqliteHistoryStore::applicationID));
    // WAL mode is kept in the file itself, so a fresh connection reports it without setting it.
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}

TEST_F(StoreTest, recordsReadBackAsWritten) {
    auto store = openStore();
    // A custom action, and a title with non-ASCII letters, a comma and quotes, to show that text
    // comes back unchanged.
    ReminderRecord record = fixtureRecord(start, ReminderEnding::later, *ActionID::fromRawValue(
        QStringLiteral("custom-6f1c2a7e-8b3d-4c5e-9f00-112233445566")), QStringLiteral("伸展, \"大\""));
    record.heldReason = HeldReason::busy;
    record.heldSeconds = 95;
    record.source = ReminderSource::oneTime;
    // The fixture made a finished record. Taking off the ending and its time stores it as still on
    // screen, so that finish() has to find it by key and fill in both; the local copy then gets
    // the same values for the comparison.
    record.ending.reset();
    record.endedAt.reset();
    store->add(record);
    store->finish(record.key, start + 300, ReminderEnding::later);
    record.ending = ReminderEnding::later;
    record.endedAt = start + 300;
    const QList<ReminderRecord> found = store->records(start - 10, start + 10);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first(), record);
    EXPECT_TRUE(store->records(start + 10, start + 20).isEmpty()) << "the range ends before its upper bound";
}

// Version 1 as it was shipped, with its rows: the open brings it to the current schema and keeps them.
TEST_F(StoreTest, migratesAVersionOneStoreAndKeepsItsRecords) {
    {
        RawDatabase raw(path);
        ASSERT_EQ(raw.exec("CREATE TABLE reminders(key TEXT PRIMARY KEY, action TEXT NOT NULL, title TEXT NOT NULL,"
                           " source TEXT NOT NULL, due REAL NOT NULL, shown REAL, ended REAL, ending TEXT,"
                           " missedReason TEXT); CREATE INDEX reminders_due ON reminders(due);"
                           "PRAGMA user_version = 1;"),
                  SQLITE_OK);
        // The file holds Unix seconds while Instant counts from the reference date, hence the
        // added offset. The first row is due a day before `start`, at 1798966800; the second an
        // hour after that.
        const double due = start + unixSecondsAtReferenceDate - 86400;
        // Three fixed decimals keep the times whole: the default format of arg() has six
        // significant digits and would write 1.79897e+09, off by thousands of seconds.
        ASSERT_EQ(raw.exec(QStringLiteral("INSERT INTO reminders VALUES('a0000000-0000-0000-0000-000000000001',"
                                          " 'water', 'Water', 'plan', %1, %2, %3, 'closed', NULL),"
                                          " ('a0000000-0000-0000-0000-000000000002', 'fruit', 'Fruit', 'oneTime',"
                                          " %4, %5, NULL, NULL, NULL)")
                               .arg(due, 0, 'f', 3)
                               .arg(due + 1, 0, 'f', 3)
                               .arg(due + 60, 0, 'f', 3)
                               .arg(due + 3600, 0, 'f', 3)
                               .arg(due + 3601, 0, 'f', 3)),
                  SQLITE_OK);
    }
    auto store = openStore();
    // From Instant zero to some 63 years later, which takes in every record these tests write.
    const QList<ReminderRecord> found = store->records(0, 2e9);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].ending, ReminderEnding::closed);
    // The version 1 table has no columns for holding, so migrated rows must read as not held: zero
    // seconds and no reason.
    EXPECT_EQ(found[0].heldSeconds, 0);
    EXPECT_FALSE(found[0].heldReason);
    EXPECT_EQ(found[0].dueAt, start - 86400);
    // On screen when that older Restova stopped.
    EXPECT_EQ(found[1].ending, ReminderEnding::interrupted);
    EXPECT_EQ(found[1].source, ReminderSource::oneTime);
    // The due time of the oldest row, not the time of the migration.
    EXPECT_EQ(store->status().recordsSince, start - 86400);
    EXPECT_EQ(linesWith("updated its history from schema 1 to 2").size(), 1);
    store.reset();
    RawDatabase raw(path);
    // Written as a number, not taken from schemaVersion, so a new schema needs this line and the
    // log text above changed too.
    EXPECT_EQ(raw.value("PRAGMA user_version"), "2");
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(setAsideFiles().isEmpty());
}

// Opening a current store again changes nothing and logs nothing.
TEST_F(StoreTest, reopeningACurrentStoreMigratesNothing) {
    // The temporary store is destroyed at the end of this statement, so the record is found below
    // only if closing a store still writes what was added.
    openStore()->add(fixtureRecord(start, ReminderEnding::closed));
    lines.clear();
    auto store = openStore();
    EXPECT_EQ(store->records(0, 2e9).size(), 1);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}

// One way to spoil the file. The name becomes the end of the test's name, so it must be unique and
// made of letters, digits or underscores. `damage` returns void, which gtest's ASSERT macros need.
struct DamageCase {
    const char *name;
    // Leaves the bad file at the path.
    std::function<void(const QString &path, const Clock &clock)> damage;
};

class DamagedFile : public StoreTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFile, isSetAsideWithADateAndANewStoreBegins) {
    GetParam().damage(path, clock);
    // The truncatedStore case runs a store of its own with the observer in place; only lines from
    // the open below may count.
    lines.clear();
    auto store = openStore();
    const QStringList aside = setAsideFiles();
    ASSERT_EQ(aside.size(), 1) << QDir(dir.path()).entryList().join(' ').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^history\\.sqlite\\.broken-\\d{4}-\\d\\d-\\d\\dT\\d{6}$"))
                    .match(aside.first())
                    .hasMatch())
        << aside.first().toStdString();
    EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(linesWith("set aside the history").size(), 1);
    const HistoryStatus status = store->status();
    EXPECT_EQ(status.state, HistoryStatus::State::recording);
    EXPECT_TRUE(status.startedAfresh);
    ASSERT_TRUE(status.recordsSince);
    // Compared with the system's time, not the fake clock, which stands in 2027; the 60 seconds
    // leave room for a slow run.
    EXPECT_NEAR(*status.recordsSince, instantFromDateTime(QDateTime::currentDateTimeUtc()), 60);
    store->add(fixtureRecord(start, ReminderEnding::confirmed));
    EXPECT_EQ(store->records(0, 2e9).size(), 1);
    store.reset();
    RawDatabase raw(path);
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    History, DamagedFile,
    ::testing::Values(
        DamageCase{"garbage",
                   [](const QString &path, const Clock &) {
                       QFile file(path);
                       ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                       file.write(QByteArray(5000, 'x'));
                   }},
        DamageCase{"truncatedHeader",
                   [](const QString &path, const Clock &) {
                       QFile file(path);
                       ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                       // The first ten bytes of SQLite's 16-byte signature: a right beginning that
                       // stops inside the header.
                       file.write("SQLite for");
                   }},
        DamageCase{"truncatedStore",
                   [](const QString &path, const Clock &clock) {
                       {
                           SqliteHistoryStore store(path, clock);
                           store.open();
                           for (int i = 0; i < 2000; ++i) {
                               store.add(fixtureRecord(start + i * 60, ReminderEnding::closed));
                           }
                           store.waitForWrites();
                       }
                       // Moves everything from the write-ahead log into the main file and empties
                       // the log, so the pages cut off below can't be recovered from it.
                       RawDatabase(path).exec("PRAGMA wal_checkpoint(TRUNCATE)");
                       QFile file(path);
                       // Makes sure at least 20000 bytes stay after the cut: the header remains
                       // readable and the damage is in the missing pages.
                       ASSERT_GT(file.size(), 40000);
                       ASSERT_TRUE(file.resize(file.size() / 2));
                   }},
        DamageCase{"foreignDatabase",
                   [](const QString &path, const Clock &) {
                       // A sound database whose user_version is still 0, as in an empty file; its
                       // table is what shows that it is not a new store.
                       RawDatabase raw(path);
                       ASSERT_EQ(raw.exec("CREATE TABLE contacts(name TEXT); INSERT INTO contacts VALUES('x')"),
                                 SQLITE_OK);
                   }},
        DamageCase{"foreignVersionedDatabase",
                   [](const QString &path, const Clock &) {
                       // Has the same user_version as a version 1 store, so the number alone must
                       // not get it migrated. Its application_id and tables are another program's.
                       RawDatabase raw(path);
                       ASSERT_EQ(raw.exec("CREATE TABLE notes(body TEXT); PRAGMA user_version = 1;"
                                          " PRAGMA application_id = 1234"),
                                 SQLITE_OK);
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreTest, aNewerSchemaIsShownButNeverWrittenOrMigratedDown) {
    openStore()->add(fixtureRecord(start, ReminderEnding::closed));
    {
        RawDatabase raw(path);
        // One version above the current 2, with a column this schema lacks; the rows must still be
        // readable.
        ASSERT_EQ(raw.exec("ALTER TABLE reminders ADD COLUMN mood TEXT; PRAGMA user_version = 3"), SQLITE_OK);
    }
    lines.clear();
    auto store = openStore();
    EXPECT_EQ(store->status().state, HistoryStatus::State::readOnly);
    EXPECT_EQ(store->records(0, 2e9).size(), 1);
    // Neither call may take effect: a written add would give two records, a clear that worked
    // would give none.
    store->add(fixtureRecord(start + 100, ReminderEnding::closed));
    store->clear();
    EXPECT_EQ(store->records(0, 2e9).size(), 1);
    EXPECT_EQ(linesWith("newer version").size(), 1);
    EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    store.reset();
    EXPECT_EQ(RawDatabase(path).value("PRAGMA user_version"), "3");
    EXPECT_TRUE(setAsideFiles().isEmpty());
}

// Another program holds the write lock: nothing is lost or blocked, one line says so, and the
// queued records are written once the lock is gone.
TEST_F(StoreTest, aLockedStoreKeepsItsRecordsUntilTheLockGoes) {
    auto store = openStore();
    auto other = std::make_unique<RawDatabase>(path);
    // The store may be closing its connection after the open, which takes the lock a moment.
    sqlite3_busy_timeout(other->handle(), 5000);
    // In WAL mode this keeps other writers out but lets readers go on. The row 'x' goes with the
    // ROLLBACK, so it is not in the count at the end.
    ASSERT_EQ(other->exec("BEGIN EXCLUSIVE; INSERT INTO reminders(key, action, title, source, due)"
                          " VALUES('x', 'water', '', 'plan', 0)"),
              SQLITE_OK);
    for (int i = 0; i < 3; ++i) {
        // The clock moves before each add, so the first failed write is at start + 60, the time
        // failingSince must keep through the later two. Waiting on each pass makes every add meet
        // the lock by itself, yet only one line is logged.
        clock.advance(60);
        store->add(fixtureRecord(start + i, ReminderEnding::closed));
        store->waitForWrites();
    }
    const HistoryStatus status = store->status();
    EXPECT_EQ(status.state, HistoryStatus::State::failing);
    EXPECT_EQ(status.failingSince, start + 60);
    EXPECT_EQ(linesWith("another program holds the store").size(), 1) << lines.join('\n').toStdString();
    other->exec("ROLLBACK");
    other.reset();
    store->add(fixtureRecord(start + 10, ReminderEnding::closed));
    // The three queued records and the one just added, which gave the store its occasion to write
    // again.
    EXPECT_EQ(store->records(0, 2e9).size(), 4);
    EXPECT_EQ(store->status().state, HistoryStatus::State::recording);
    EXPECT_EQ(linesWith("records its history again").size(), 1);
}

TEST_F(StoreTest, recordsOlderThanTwoYearsArePrunedOnceADay) {
    // 732 days, past two years even with a leap day; the 700-day record below stays inside the
    // limit throughout.
    const Instant old = start - 2 * 366 * 86400.0;
    {
        auto store = openStore();
        store->add(fixtureRecord(old, ReminderEnding::closed));
        store->add(fixtureRecord(start - 700 * 86400.0, ReminderEnding::closed));
        EXPECT_EQ(store->records(0, 2e9).size(), 2) << "pruned at most once a day";
        // Past a full day, so the next add prunes: the old record goes, and the 700-day one and
        // the new one are left.
        clock.advance(25 * 3600);
        store->add(fixtureRecord(start, ReminderEnding::closed));
        const QList<ReminderRecord> kept = store->records(0, 2e9);
        ASSERT_EQ(kept.size(), 2);
        EXPECT_EQ(kept.first().dueAt, start - 700 * 86400.0);
    }
    // And at the next start.
    openStore()->add(fixtureRecord(old, ReminderEnding::closed));
    // The old record was added again after the last open. Fifty hours past `start`, the next open
    // must drop it, taking three rows back to two.
    clock.advance(25 * 3600);
    auto store = openStore();
    EXPECT_EQ(store->records(0, 2e9).size(), 2);
}

TEST_F(StoreTest, clearingLeavesAnEmptyValidStore) {
    auto store = openStore();
    for (int i = 0; i < 50; ++i) {
        store->add(fixtureRecord(start - i * 3600, ReminderEnding::closed));
    }
    // Sets the time of clearing apart from the records' own times, so recordsSince below can only
    // come from the clear.
    clock.advance(100);
    store->clear();
    EXPECT_TRUE(store->records(0, 2e9).isEmpty());
    EXPECT_EQ(store->status().recordsSince, start + 100);
    store->add(fixtureRecord(start + 200, ReminderEnding::closed));
    EXPECT_EQ(store->records(0, 2e9).size(), 1);
    store.reset();
    RawDatabase raw(path);
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(raw.value("PRAGMA user_version"), "2");
    EXPECT_EQ(raw.value("SELECT count(*) FROM reminders"), "1");
}

TEST_F(StoreTest, readOnlyAccessOfAMissingFileIsAnEmptyHistory) {
    auto store = openStore(SqliteHistoryStore::Access::readOnly);
    EXPECT_TRUE(store->records(0, 2e9).isEmpty());
    // With no records the visitor isn't called; true here means that the visit itself succeeded,
    // so a missing file doesn't count as a failure.
    EXPECT_TRUE(store->visitAll([](const ReminderRecord &) { return true; }));
    EXPECT_FALSE(QFileInfo::exists(path)) << "reading never creates the file";
}

} // namespace
