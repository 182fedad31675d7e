// The export: RFC 4180 quoting, UTF-8, the header, ISO 8601 UTC instants; through the store and
// through the program's switch, which needs no display and no running Restova.
#include "history/HistoryCsv.h"
#include "history/HistoryFixtures.h"
#include "support/fakes/FakeClock.h"
#include "storage/SqliteHistoryStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A whole second in UTC, so the exported times can be compared as fixed text whatever the
// machine's time zone.
const Instant start = instantFromDateTime(QDateTime(QDate(2027, 1, 4), QTime(9, 30), QTimeZone::utc()));

// RFC 4180 read back: rows of fields; quoted fields may hold commas, quotes and line breaks.
QList<QStringList> parseCsv(const QByteArray &data, bool *crlfOnly) {
    // Bytes collect in field and are decoded when it is complete, so a character of several bytes
    // is never cut. A row is added at CRLF alone: a last line without it would be missing from the
    // row count. A bare newline outside quotes ends nothing and clears crlfOnly, while inside
    // quotes it is ordinary data.
    QList<QStringList> rows;
    QStringList row;
    QByteArray field;
    bool quoted = false;
    *crlfOnly = true;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (quoted) {
            // The doubled quote has to be tested before the single one, or the first of the pair
            // would close the field. With "The ""big"" one" each pair adds one quote and the field
            // stays open up to the last character.
            if (c == '"' && i + 1 < data.size() && data.at(i + 1) == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << QString::fromUtf8(field);
            field.clear();
        } else if (c == '\r' && i + 1 < data.size() && data.at(i + 1) == '\n') {
            row << QString::fromUtf8(field);
            field.clear();
            rows << row;
            row.clear();
            ++i;
        } else if (c == '\n') {
            *crlfOnly = false;
        } else {
            field += c;
        }
    }
    return rows;
}

// The text goes in as a QString and is compared as bytes, so a case covers the UTF-8 encoding as
// well as the quotes.
struct QuotingCase {
    const char *name;
    QString text;
    QByteArray field;
};

class CsvQuoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(CsvQuoting, quotesOnlyWhatNeedsIt) {
    EXPECT_EQ(csvField(GetParam().text), GetParam().field);
}

// A comma, a quote or a line break brings quotes around the field; characters outside ASCII alone
// do not.
INSTANTIATE_TEST_SUITE_P(
    History, CsvQuoting,
    ::testing::Values(QuotingCase{"plain", QStringLiteral("Water"), "Water"},
                      QuotingCase{"empty", QString(), ""},
                      QuotingCase{"comma", QStringLiteral("Stretch, big"), "\"Stretch, big\""},
                      QuotingCase{"quote", QStringLiteral("The \"big\" one"), "\"The \"\"big\"\" one\""},
                      QuotingCase{"lineBreak", QStringLiteral("two\nlines"), "\"two\nlines\""},
                      QuotingCase{"chinese", QStringLiteral("伸展"), QByteArray("伸展")}),
    [](const auto &info) { return std::string(info.param.name); });

class CsvExport : public ::testing::Test {
protected:
    void fill(SqliteHistoryStore &store) {
        // The records go in as 09:30, 10:30 and 08:30, so the oldest-first order expected later
        // cannot come from the order of adding.
        ReminderRecord imported = fixtureRecord(start, ReminderEnding::confirmed, custom,
                                                QStringLiteral("Stretch, the \"big\" one"));
        imported.heldReason = HeldReason::busy;
        // The fraction is there for the export to drop: expectRows wants "90".
        imported.heldSeconds = 90.4;
        store.add(imported);
        store.add(fixtureRecord(start + 3600, ReminderEnding::missed, ActionID::fruit(), QStringLiteral("水果")));
        store.add(fixtureRecord(start - 3600, ReminderEnding::interrupted));
        // The records have to be in the file before an export reads it, above all when another
        // process does the reading.
        store.waitForWrites();
    }
    void expectRows(const QByteArray &data) {
        bool crlfOnly = false;
        const QList<QStringList> rows = parseCsv(data, &crlfOnly);
        EXPECT_TRUE(crlfOnly) << "every line ends in CRLF";
        // A header and three records. This has to stop the helper on failure, since the lines
        // below index rows up to 3.
        ASSERT_EQ(rows.size(), 4) << data.toStdString();
        const QStringList &header = rows[0];
        EXPECT_EQ(header, (QStringList{"id", "action", "title", "source", "due", "shown", "heldSeconds", "heldReason",
                                       "ended", "ending", "missedReason"}));
        // All rows need the header's eleven fields, because column() finds a field by its header
        // position. The title "Stretch, the "big" one" written without quotes would split at its
        // comma and give twelve.
        for (const QStringList &row : rows) {
            EXPECT_EQ(row.size(), header.size()) << row.join('|').toStdString();
        }
        const auto column = [&](int row, const char *name) { return rows[row].at(header.indexOf(QLatin1String(name))); };
        // Oldest first.
        EXPECT_EQ(column(1, "ending"), "interrupted");
        // An interrupted reminder has no known end, so the field is empty rather than a made-up
        // time.
        EXPECT_EQ(column(1, "ended"), "");
        EXPECT_EQ(column(2, "action"), custom.rawValue());
        EXPECT_EQ(column(2, "title"), "Stretch, the \"big\" one");
        EXPECT_EQ(column(2, "due"), "2027-01-04T09:30:00Z");
        EXPECT_EQ(column(2, "shown"), "2027-01-04T09:30:01Z");
        EXPECT_EQ(column(2, "heldSeconds"), "90");
        EXPECT_EQ(column(2, "heldReason"), "busy");
        EXPECT_EQ(column(2, "ending"), "confirmed");
        EXPECT_EQ(column(3, "title"), "水果");
        EXPECT_EQ(column(3, "ending"), "missed");
        EXPECT_EQ(column(3, "missedReason"), "away");
        EXPECT_EQ(column(3, "shown"), "");
        // Checked on the raw bytes, as the fields above have already been through parseCsv and no
        // longer show how they were quoted.
        EXPECT_TRUE(data.contains("\"Stretch, the \"\"big\"\" one\""));
        EXPECT_FALSE(data.startsWith("\xEF\xBB\xBF")) << "no byte order mark";
    }

    TempHome home;
    FakeClock clock{start};
    const ActionID custom = *ActionID::fromRawValue(QStringLiteral("custom-6f1c2a7e-8b3d-4c5e-9f00-112233445566"));
};

TEST_F(CsvExport, writesEveryRecordOldestFirstThroughTheStore) {
    SqliteHistoryStore store(SqliteHistoryStore::defaultPath(), clock);
    store.open();
    fill(store);
    const QString out = home.path() + QStringLiteral("/out.csv");
    QString error;
    ASSERT_TRUE(exportHistory(store, out, &error)) << error.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    expectRows(file.readAll());
}

// The program's switch reads the file itself: no display, no running instance, exit codes for the shell.
TEST_F(CsvExport, theSwitchExportsWithoutADisplayOrARunningRestova) {
    {
        // The inner block destroys this store before the program starts, so the program opens the
        // file on its own.
        SqliteHistoryStore store(SqliteHistoryStore::defaultPath(), clock);
        store.open();
        fill(store);
    }
    const QString program = QStringLiteral(RESTOVA_BINARY_DIR "/restova");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The error message is matched as English text further down.
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    const auto run = [&](const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        // Both outputs are joined, standard output first. When the rows go to standard output, a
        // log line on standard error would follow them, and its bare newline would fail the CRLF
        // check.
        return std::make_pair(process.exitCode(), process.readAllStandardOutput() + process.readAllStandardError());
    };
    const QString out = home.path() + QStringLiteral("/export.csv");
    const auto [code, output] = run({QStringLiteral("--export-history"), out});
    EXPECT_EQ(code, 0) << output.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    expectRows(file.readAll());

    // A file name of "-" sends the rows to standard output, and they must pass the same checks as
    // the file.
    const auto [toStdout, rows] = run({QStringLiteral("--export-history"), QStringLiteral("-")});
    EXPECT_EQ(toStdout, 0);
    expectRows(rows);
    // The exit codes tell the failures apart: 2 for a missing file name, 1 for an export that
    // could not be written. Nobody can create a folder under /proc, so the second failure does not
    // depend on the user running the test.
    EXPECT_EQ(run({QStringLiteral("--export-history")}).first, 2);
    const auto [unwritable, message] = run({QStringLiteral("--export-history"), QStringLiteral("/proc/nowhere/x.csv")});
    EXPECT_EQ(unwritable, 1);
    EXPECT_TRUE(message.contains("could not export")) << message.toStdString();
    EXPECT_TRUE(run({QStringLiteral("--help")}).second.contains("--export-history FILE"));
}

} // namespace
