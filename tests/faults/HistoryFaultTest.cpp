// The history on a read-only folder and a full disk: reminders go on, one line per cause, and the
// store says since when it could not record.
#include "faults/FaultMounts.h"
#include "history/HistoryFixtures.h"
#include "support/fakes/FakeClock.h"
#include "platform/Log.h"
#include "storage/SqliteHistoryStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The fake clock starts here and the records are dated relative to it, so the expected times are
// exact.
const Instant start = 850000000.0;

class HistoryFault : public ::testing::Test {
protected:
    // The observer holds a pointer to this fixture, so the destructor has to clear it; a line
    // logged later would otherwise reach a destroyed object.
    HistoryFault() { setLogObserver([this](const QString &line) { lines << line; }); }
    ~HistoryFault() override { setLogObserver(nullptr); }
    QStringList failureLines() const { return lines.filter(QStringLiteral("cannot record its history")); }
    QTemporaryDir dir;
    // Built from dir, so dir must be declared first.
    QString folder = dir.path() + QStringLiteral("/state");
    FakeClock clock{start};
    QStringList lines;
};

TEST_F(HistoryFault, aReadOnlyFolderIsOneLineAndAFailingSince) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QString why;
    auto mount = FaultMount::readOnly(folder, &why);
    if (!mount) {
        GTEST_SKIP() << why.toStdString();
    }
    SqliteHistoryStore store(folder + QStringLiteral("/history.sqlite"), clock);
    store.open();
    // Lets the first attempt end while the clock still reads start.
    store.waitForWrites();
    for (int i = 0; i < 5; ++i) {
        // The clock moves before each add and ends at start + 300. A failingSince that still
        // equals start shows that later failures do not move it.
        clock.advance(60);
        store.add(fixtureRecord(start + i, ReminderEnding::closed));
        store.waitForWrites();
    }
    EXPECT_EQ(failureLines().size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(failureLines().first().contains(QStringLiteral("read-only")));
    EXPECT_EQ(store.status().state, HistoryStatus::State::failing);
    EXPECT_EQ(store.status().failingSince, start) << "since the first attempt, at the open";
    mount.reset();
    // Writable again: what was held is written.
    store.add(fixtureRecord(start + 10, ReminderEnding::closed));
    // The five held records and the new one make six.
    EXPECT_EQ(store.records(0, 2e9).size(), 6);
    EXPECT_EQ(store.status().state, HistoryStatus::State::recording);
}

TEST_F(HistoryFault, aFullDiskIsOneLineAndNothingIsCorrupted) {
    QString why;
    auto mount = FaultMount::tinyFileSystem(folder, 256 * 1024, &why);
    if (!mount) {
        GTEST_SKIP() << why.toStdString();
    }
    const QString path = folder + QStringLiteral("/history.sqlite");
    {
        // The inner block closes the store before the file is opened raw below, while the mount
        // stays, since unmounting would discard the database.
        SqliteHistoryStore store(path, clock);
        store.open();
        store.add(fixtureRecord(start, ReminderEnding::closed));
        store.waitForWrites();
        // Recording must work before the fill, so that the later failure is the disk's.
        ASSERT_EQ(store.status().state, HistoryStatus::State::recording);
        ASSERT_TRUE(mount->fill());
        // More than a closing checkpoint can free after the fill.
        for (int i = 0; i < 2000 && store.status().state != HistoryStatus::State::failing; ++i) {
            ReminderRecord record = fixtureRecord(start + i * 60, ReminderEnding::confirmed);
            // Long titles use up space quickly: 2000 of them come to 400000 characters, more than
            // the 262144 bytes of the whole disk.
            record.title = QString(200, QLatin1Char('x'));
            store.add(record);
            // Waits after every 50th record, at i = 49, 99 and so on, so the state the loop tests
            // can catch up.
            if (i % 50 == 49) {
                store.waitForWrites();
            }
        }
        store.waitForWrites();
        EXPECT_EQ(store.status().state, HistoryStatus::State::failing);
        ASSERT_EQ(failureLines().size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(failureLines().first().contains(QStringLiteral("disk is full")));
    }
    RawDatabase raw(path);
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
    // The record written before the fill must survive; how many later ones fitted is left open.
    EXPECT_GE(raw.value("SELECT count(*) FROM reminders").toInt(), 1);
}

} // namespace
