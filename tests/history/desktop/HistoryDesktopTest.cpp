// The real program on the X11 desktop of tests/support/session.sh --x11 (trayer as the tray), as a new
// user meets it: a week of history in the plan editor's History tab, and a water reminder put off
// with "Later (10 min)" from the tray menu coming back ten minutes on (libfaketime runs the
// program's clocks ten times as fast).
#include "desktop/qt/QSettingsStore.h"
#include "history/HistoryFixtures.h"
#include "schedule/ScheduleStorage.h"
#include "support/RestovaProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString output(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

void xdotool(const QStringList &arguments) {
    output(QStringLiteral("xdotool"), arguments);
}

QString shotPath(const QString &name) {
    const QString folder = QStringLiteral(RESTOVA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

QImage screen(const QString &name) {
    const QString path = shotPath(name);
    output(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}

// "X=…", "Y=…", "WIDTH=…", "HEIGHT=…" of xdotool's shell output.
QRect geometry(const QString &window) {
    const QString shell =
        output(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    auto field = [&](const char *name) {
        return QRegularExpression(QLatin1String(name) + QStringLiteral("=(\\d+)")).match(shell).captured(1).toInt();
    };
    return {field("X"), field("Y"), field("WIDTH"), field("HEIGHT")};
}

// The program started the way a user's session would, its log kept; nothing stored before it.
RestovaProcess::Options asAtLogin(const RestovaProcess::Variables &extra = {}) {
    RestovaProcess::Options options;
    options.environment += extra;
    options.returningUser = false;
    return options;
}

int shownScenes(RestovaProcess &program) {
    return int(program.log().count(QStringLiteral("Restova showed ")));
}

// The program's window inside trayer's panel.
std::optional<QRect> trayIcon(qint64 pid) {
    const QString panel =
        QRegularExpression(QStringLiteral("(0x[0-9a-f]+) \"panel\""))
            .match(output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}))
            .captured(1);
    if (panel.isEmpty()) {
        return std::nullopt;
    }
    const QString inside = output(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), panel});
    for (const QString &window :
         output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)})
             .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (inside.contains(QStringLiteral("0x") + QString::number(window.toULongLong(), 16) + QLatin1Char(' '))) {
            const QRect frame = geometry(window);
            if (frame.width() > 0) {
                return frame;
            }
        }
    }
    return std::nullopt;
}

void openTrayMenu(const QRect &icon) {
    xdotool({QStringLiteral("mousemove"), QString::number(icon.center().x()), QString::number(icon.center().y()),
             QStringLiteral("click"), QStringLiteral("3")});
    QTest::qWait(600);
}

void keys(const QStringList &names) {
    for (const QString &name : names) {
        xdotool({QStringLiteral("key"), name});
        QTest::qWait(120);
    }
}

QList<QStringList> exportedRows(const QString &home) {
    const QString out = home + QStringLiteral("/export.csv");
    QProcess exporter;
    exporter.start(builtProgram(QStringLiteral("restova")), {QStringLiteral("--export-history"), out});
    exporter.waitForFinished(20000);
    EXPECT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();
    QFile file(out);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QStringList> rows;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            rows << QString::fromUtf8(line.trimmed()).split(QLatin1Char(','));
        }
    }
    return rows;
}

// One-time reminders in the settings file, as the program last saved them.
qsizetype storedOneTime() {
    QSettingsStore store(QSettingsStore::standardPath());
    return decodeOneTimeReminders(store.dataForKey(ScheduleKeys::oneTime).value_or(QByteArray()))
        .value_or(QList<OneTimeReminder>{})
        .size();
}

// Works the tray menu with the keys until the schedule shows the command took; a busy machine may
// open the menu after the first keys.
bool chooseFromTrayMenu(const QRect &icon, const QStringList &path, const std::function<bool()> &took) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        openTrayMenu(icon);
        QTest::qWait(600);
        keys(path);
        if (waitUntil(took, 5000)) {
            return true;
        }
        keys({QStringLiteral("Escape"), QStringLiteral("Escape")});
    }
    return false;
}

Instant csvInstant(const QString &text) {
    return instantFromDateTime(QDateTime::fromString(text, Qt::ISODate));
}

TEST(HistoryOnDesktop, aNewUserSeesAWeekOfHistoryInThePlanEditor) {
    TempHome home;
    const QString folder = home.path() + QStringLiteral("/.local/state/Velmora/Restova");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // Written by the first version of the store, so the start migrates it too.
        RawDatabase raw(folder + QStringLiteral("/history.sqlite"));
        ASSERT_EQ(
            raw.exec("CREATE TABLE reminders(key TEXT PRIMARY KEY, action TEXT NOT NULL, title TEXT NOT NULL,"
                     " source TEXT NOT NULL, due REAL NOT NULL, shown REAL, ended REAL, ending TEXT,"
                     " missedReason TEXT); CREATE INDEX reminders_due ON reminders(due); PRAGMA user_version = 1"),
            SQLITE_OK);
        const QDate today = QDate::currentDate();
        const char *actions[] = {"water", "stretch", "fruit"};
        const char *endings[] = {"closed", "confirmed", "later", "replaced", "missed"};
        int n = 0;
        for (int day = 6; day >= 0; --day) {
            for (int i = 0; i < 3 + (day * 5) % 4; ++i, ++n) {
                const double due = double(QDateTime(today.addDays(-day), QTime(9 + i, 0)).toSecsSinceEpoch());
                const QString ending = QLatin1String(endings[n % 5]);
                const QString shown =
                    ending == QLatin1String("missed") ? QStringLiteral("NULL") : QString::number(due + 1);
                ASSERT_EQ(
                    raw.exec(
                        QStringLiteral("INSERT INTO reminders VALUES('%1', '%2', '%2', 'plan', %3, %4, %5, '%6', %7)")
                            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), QLatin1String(actions[n % 3]))
                            .arg(due, 0, 'f', 0)
                            .arg(shown)
                            .arg(due + 60, 0, 'f', 0)
                            .arg(ending, ending == QLatin1String("missed") ? QStringLiteral("'away'")
                                                                           : QStringLiteral("NULL"))),
                    SQLITE_OK);
            }
        }
    }
    RestovaProcess restova(asAtLogin());
    ASSERT_TRUE(restova.started());
    // A new user: the first start opens the plan editor by itself.
    QString window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--name"), QStringLiteral("Reminder Plans")});
            return !window.isEmpty();
        },
        20000))
        << restova.log().toStdString();
    window = window.section(QLatin1Char('\n'), 0, 0);
    QTest::qWait(800);
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    keys({QStringLiteral("ctrl+Tab")});
    QTest::qWait(800);
    const QRect frame = geometry(window);
    // With the title bar openbox puts above the window.
    const QImage shot = screen(QStringLiteral("history-tab-root")).copy(frame.adjusted(-4, -30, 4, 4));
    shot.save(shotPath(QStringLiteral("history-tab")));
    // The bars in the actions' colours: water blue, stretch green.
    int blue = 0;
    int green = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            blue += c.blue() > 150 && c.red() < 90 && c.green() > 90 && c.green() < 170 ? 1 : 0;
            green += c.green() > 140 && c.red() < 100 && c.blue() < 100 ? 1 : 0;
        }
    }
    // Every number in words, for a screen reader: one name a day and today's line.
    const QStringList spoken =
        output(QStringLiteral(RESTOVA_HISTORY_DESKTOP_DIR "/read_history.py"), {QString::number(restova.pid())})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(spoken.filter(QRegularExpression(QStringLiteral("^\\w{3} \\d{1,2} \\w{3}: "))).size(), 7)
        << spoken.join('\n').toStdString();
    EXPECT_EQ(spoken.filter(QRegularExpression(QStringLiteral("^Today: Bring water \\d+"))).size(), 1)
        << spoken.join('\n').toStdString();
    EXPECT_GT(blue, 300) << "water's bars";
    EXPECT_GT(green, 150) << "stretch's bars";
    EXPECT_TRUE(restova.log().contains(QStringLiteral("updated its history from schema 1 to 2")))
        << restova.log().toStdString();
    // The switch reads the file while the program runs, and never asks it.
    EXPECT_GT(exportedRows(home.path()).size(), 20);
}

TEST(HistoryOnDesktop, laterFromTheTrayBringsTheReminderBackTenMinutesOn) {
    const char *faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
    if (!QFile::exists(QLatin1String(faketime))) {
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
    }
    TempHome home;
    markReturningUser();
    RestovaProcess restova(asAtLogin({{QStringLiteral("LD_PRELOAD"), QLatin1String(faketime)},
                                      {QStringLiteral("FAKETIME"), QStringLiteral("+0 x10")},
                                      {QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1")}}));
    ASSERT_TRUE(restova.started());
    std::optional<QRect> icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = trayIcon(restova.pid())).has_value(); }, 20000))
        << restova.log().toStdString();
    // Embedded is not yet drawn and taking clicks.
    QTest::qWait(1500);
    // Temporary Reminder ▸ Water in 1 minute (six seconds here).
    ASSERT_TRUE(chooseFromTrayMenu(*icon, {"Down", "Down", "Down", "Down", "Down", "Down", "Right", "Return"}, [&] {
        return storedOneTime() == 1 || shownScenes(restova) > 0;
    })) << restova.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return shownScenes(restova) == 1; }, 30000)) << restova.log().toStdString();
    QTest::qWait(1000);
    // Up from the top wraps to Quit; the item above it is Later, enabled while the reminder is up.
    ASSERT_TRUE(chooseFromTrayMenu(*icon, {"Up", "Up", "Return"}, [] { return storedOneTime() == 1; }))
        << restova.log().toStdString();
    openTrayMenu(*icon);
    screen(QStringLiteral("later-pending-in-the-menu"));
    keys({QStringLiteral("Escape")});
    // Nine of the ten minutes: nothing comes back early.
    QTest::qWait(54000);
    EXPECT_EQ(shownScenes(restova), 1) << restova.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return shownScenes(restova) == 2; }, 30000)) << restova.log().toStdString();
    screen(QStringLiteral("back-ten-minutes-on"));
    const QList<QStringList> rows = exportedRows(home.path());
    ASSERT_GE(rows.size(), 3) << "a header and two reminders";
    const QStringList header = rows.first();
    const auto column = [&](int row, const char *name) { return rows[row].at(header.indexOf(QLatin1String(name))); };
    EXPECT_EQ(column(1, "ending"), QStringLiteral("later"));
    EXPECT_EQ(column(2, "source"), QStringLiteral("oneTime"));
    EXPECT_EQ(column(2, "action"), QStringLiteral("water"));
    const double back = csvInstant(column(2, "shown")) - csvInstant(column(1, "ended"));
    EXPECT_GE(back, 599);
    EXPECT_LE(back, 640);
}

} // namespace
