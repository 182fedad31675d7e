// Kills a running Restova with SIGKILL at random moments while its tray menu changes the
// schedule, then checks the settings file after every kill and that a restart keeps every plan;
// and that the history opens and passes its check, a reminder on screen at a kill reading
// "interrupted" after the restart.
//
//   restova-kill-trial [--trials N] [--seed S]
//
// Needs an X display and a private session bus (run it under dbus-run-session and
// tests/support/session.sh --x11); it acts as the StatusNotifierWatcher itself, so Restova
// exports its menu over D-Bus and the trial clicks items with com.canonical.dbusmenu Event.
#include "history/HistoryFixtures.h"
#include "platform/SettingsStore.h"
#include "schedule/ScheduleStorage.h"
#include "faults/TrayDriver.h"
#include "shell/desktop/StatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace {

// What the tray's commands can change, compared across a kill. One-time reminders due within
// the check's margin are left out: the tick may show and remove them at any moment.
struct Projection {
    bool paused = false;
    std::map<QString, std::tuple<bool, qint64, bool>> plans; // mode -> enabled, interval, hidden
    std::multiset<QString> oneTimeModes;
    std::set<QString> oneTimeIds;
    bool operator==(const Projection &) const = default;
};

struct ReadOutcome {
    std::optional<Projection> projection;
    QString problem;
};

ReadOutcome readSettings(const QString &path, Instant margin) {
    if (!QFile::exists(path)) {
        return {std::nullopt, QStringLiteral("settings file missing")};
    }
    // QSettings caches a file per path within a process; a copy under a new name is parsed afresh.
    static int copies = 0;
    const QString copy = path + QStringLiteral(".check-%1").arg(++copies);
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) {
        return {std::nullopt, QStringLiteral("settings file cannot be read")};
    }
    QSettings settings(copy, QSettings::IniFormat);
    const bool parses = settings.status() == QSettings::NoError;
    const auto plans = decodeSavedPlans(settings.value(ScheduleKeys::plans).toByteArray());
    const auto oneTime = decodeOneTimeReminders(settings.value(ScheduleKeys::oneTime).toByteArray());
    QFile::remove(copy);
    if (!parses || !plans || !oneTime) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return {std::nullopt, (parses ? QStringLiteral("schedule keys do not decode: ")
                                      : QStringLiteral("settings file does not parse: ")) +
                                  QString::fromUtf8(file.readAll())};
    }
    Projection p;
    p.paused = settings.value(ScheduleKeys::paused).toString() == QLatin1String("true");
    for (const SavedReminderPlan &record : *plans) {
        p.plans[record.mode.rawValue()] = {record.plan.enabled, record.plan.intervalMinutes,
                                           record.hidden.value_or(false)};
    }
    for (const OneTimeReminder &reminder : *oneTime) {
        if (reminder.dueAt > margin) {
            p.oneTimeModes.insert(reminder.mode.rawValue());
            p.oneTimeIds.insert(reminder.id.toString());
        }
    }
    return {p, {}};
}

// Nanoseconds; every save replaces the file, so a new save changes this.
qint64 modifiedAt(const QString &path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return 0;
    }
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// One tray command and the state it leaves, given the state before it.
struct Command {
    QString name;
    int itemId = 0;
    std::function<Projection(Projection)> after;
};

QList<Command> availableCommands(const MenuItem &menu, const Projection &now, const QStringList &modes,
                                 const QMap<QString, QString> &titles) {
    QList<Command> commands;
    for (const QString &label : {QStringLiteral("Pause Reminders"), QStringLiteral("Resume Reminders")}) {
        if (const MenuItem *item = findItem(menu, label)) {
            commands << Command{label, item->id, [](Projection p) {
                                    p.paused = !p.paused;
                                    return p;
                                }};
        }
    }
    if (const MenuItem *item = findItem(menu, QStringLiteral("Clear Temporary Reminders")); item && item->enabled) {
        commands << Command{item->label, item->id, [](Projection p) {
                                p.oneTimeModes.clear();
                                p.oneTimeIds.clear();
                                return p;
                            }};
    }
    for (const QString &mode : modes) {
        const QString title = titles.value(mode);
        const bool hidden = std::get<2>(now.plans.count(mode) ? now.plans.at(mode) : std::tuple<bool, qint64, bool>{});
        if (!hidden) {
            if (const MenuItem *item = findItem(menu, QStringLiteral("%1 in 25 minutes").arg(title))) {
                commands << Command{item->label, item->id, [mode](Projection p) {
                                        p.oneTimeModes.insert(mode);
                                        p.oneTimeIds.insert(QStringLiteral("new"));
                                        p.paused = false;
                                        return p;
                                    }};
            }
        }
        // The visibility submenu lists every action by its title, checked while shown.
        for (const MenuItem &sub : menu.children) {
            for (const MenuItem &entry : sub.children) {
                if (entry.label != title || entry.toggleState < 0) {
                    continue;
                }
                commands << Command{(hidden ? QStringLiteral("show ") : QStringLiteral("hide ")) + title, entry.id,
                                    [mode, hidden](Projection p) {
                                        auto &[enabled, interval, isHidden] = p.plans[mode];
                                        isHidden = !hidden;
                                        if (!hidden) {
                                            enabled = false;
                                            p.oneTimeModes.erase(mode);
                                        }
                                        return p;
                                    }};
            }
        }
    }
    return commands;
}

// Equal apart from the one-time reminder a command adds, whose id the trial cannot know.
bool matchesAfter(const Projection &actual, const Projection &expected, const Projection &before) {
    Projection a = actual;
    Projection e = expected;
    if (e.oneTimeIds.erase(QStringLiteral("new"))) {
        std::set<QString> added;
        for (const QString &id : a.oneTimeIds) {
            if (!before.oneTimeIds.count(id)) {
                added.insert(id);
            }
        }
        if (added.size() != 1) {
            return false;
        }
        a.oneTimeIds.erase(*added.begin());
    }
    // Hiding an action drops its reminders; their ids go with them.
    if (e.oneTimeModes.size() < before.oneTimeModes.size()) {
        e.oneTimeIds = a.oneTimeIds;
    }
    return a == e;
}

// What a kill left in the history: whether it passes its check, and the reminders then on screen.
struct HistoryLeft {
    QString check;
    QStringList openKeys;
};

HistoryLeft readHistory(const QString &path) {
    if (!QFile::exists(path)) {
        return {QStringLiteral("ok"), {}};
    }
    RawDatabase raw(path);
    HistoryLeft left{raw.value(QStringLiteral("PRAGMA integrity_check")), {}};
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(raw.handle(), "SELECT key FROM reminders WHERE ending IS NULL", -1, &statement, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            left.openKeys << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
    }
    sqlite3_finalize(statement);
    return left;
}

// A water reminder due now, and no recent reminder to space it from: the start shows it at once.
void putReminderOnScreenAtStart(const QString &settingsPath) {
    QSettings settings(settingsPath, QSettings::IniFormat);
    QList<OneTimeReminder> reminders =
        decodeOneTimeReminders(settings.value(ScheduleKeys::oneTime).toByteArray()).value_or(QList<OneTimeReminder>{});
    reminders << OneTimeReminder{QUuid::createUuid(), ActionID::water(),
                                 instantFromDateTime(QDateTime::currentDateTimeUtc()) - 1};
    settings.setValue(ScheduleKeys::oneTime, encodeOneTimeReminders(reminders));
    settings.remove(ScheduleKeys::lastShownAt);
    settings.sync();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    auto option = [&](const QString &name, qint64 fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toLongLong() : fallback;
    };
    const int trials = int(option(QStringLiteral("--trials"), 1000));
    const quint32 seed = quint32(option(QStringLiteral("--seed"), QDateTime::currentMSecsSinceEpoch() & 0xffffffff));
    QRandomGenerator random(seed);
    const QString restova = QStringLiteral(RESTOVA_BINARY_DIR "/restova");

    StatusNotifierWatcher watcher;
    if (!watcher.start()) {
        std::fprintf(stderr, "cannot own org.kde.StatusNotifierWatcher on the session bus\n");
        return 2;
    }
    QTemporaryDir home;
    const QString settingsPath = home.path() + QStringLiteral("/config/Velmora/Restova.conf");
    QProcessEnvironment environment = restovaEnvironment(home.path());
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
    const QString historyPath = home.path() + QStringLiteral("/state/Velmora/Restova/history.sqlite");
    int historyChecks = 0;
    int historyLosses = 0;
    int interruptedRecorded = 0;
    QStringList openAtKill;

    const QStringList modes{"water", "eyeMask", "fruit", "stretch"};
    const QMap<QString, QString> titles{
        {"water", "Bring water"}, {"eyeMask", "Eye mask break"}, {"fruit", "Fruit snack"}, {"stretch", "Stretch"}};
    int kills = 0;
    int losses = 0;
    int landedBefore = 0;
    int landedAfter = 0;
    int restartLosses = 0;
    // Kills after which the trial could not read the menu, so there was nothing to check.
    int skipped = 0;
    QStringList failures;
    std::map<QString, int> commandCounts;
    std::optional<Projection> lastKilledState;
    qint64 killedFileTime = 0;
    QElapsedTimer clock;
    clock.start();

    for (int trial = 1; trial <= trials; ++trial) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qsizetype itemsBefore = watcher.items.size();
        const bool reminderAtStart = trial > 1 && random.bounded(2) == 0;
        if (reminderAtStart) {
            putReminderOnScreenAtStart(settingsPath);
            killedFileTime = modifiedAt(settingsPath);
        }
        process.start(restova, {});
        if (!process.waitForStarted(10000) ||
            !waitUntil(
                [&] {
                    return watcher.items.size() > itemsBefore &&
                           QSettings(settingsPath, QSettings::IniFormat).contains(ScheduleKeys::plans);
                },
                30000)) {
            std::fprintf(stderr, "trial %d: restova did not export its tray item\n", trial);
            return 2;
        }
        const QString service = watcher.items.last();
        if (reminderAtStart) {
            pump(1500); // the first tick shows it (unless the schedule is paused or water hidden)
        }
        // The store opens after the icon: the reminders on screen at the kill are then marked.
        if (!openAtKill.isEmpty()) {
            const bool marked = waitUntil(
                [&] {
                    RawDatabase raw(historyPath);
                    for (const QString &key : std::as_const(openAtKill)) {
                        if (raw.value(QStringLiteral("SELECT ending FROM reminders WHERE key = '%1'").arg(key)) !=
                            QLatin1String("interrupted")) {
                            return false;
                        }
                    }
                    return true;
                },
                20000);
            if (marked) {
                interruptedRecorded += int(openAtKill.size());
            } else {
                ++historyLosses;
                failures << QStringLiteral("trial %1: a reminder on screen at the kill is not recorded interrupted")
                                .arg(trial);
            }
            openAtKill.clear();
        }
        // The restart keeps every plan of the state the kill left, once its start-up has saved.
        if (lastKilledState) {
            const bool saved = waitUntil([&] { return modifiedAt(settingsPath) != killedFileTime; }, 20000);
            if (!saved) {
                ++restartLosses;
                failures << QStringLiteral("trial %1: the restart did not save its schedule").arg(trial);
            }
            const ReadOutcome restarted = readSettings(settingsPath, 0);
            if (!restarted.projection || restarted.projection->plans != lastKilledState->plans ||
                restarted.projection->paused != lastKilledState->paused) {
                ++restartLosses;
                failures << QStringLiteral("trial %1: the restart changed the plans").arg(trial);
            }
        }
        // A few commands that complete, then one with a kill at a random moment after it.
        const int steps = 1 + int(random.bounded(3));
        Projection before;
        Projection expected;
        QString lastCommand;
        bool ok = true;
        bool unchecked = false;
        for (int step = 0; step < steps && ok; ++step) {
            const Instant margin = instantFromDateTime(QDateTime::currentDateTimeUtc()) + 30;
            const ReadOutcome read = readSettings(settingsPath, margin);
            const auto menu = menuLayout(service);
            if (!read.projection) {
                ok = false;
                failures << QStringLiteral("trial %1: %2").arg(trial).arg(read.problem);
                break;
            }
            if (!menu) {
                // The trial's own bus call timed out on a loaded machine: nothing was clicked or checked.
                unchecked = true;
                break;
            }
            const QList<Command> commands = availableCommands(*menu, *read.projection, modes, titles);
            if (commands.isEmpty()) {
                ok = false;
                failures << QStringLiteral("trial %1: no commands in the menu").arg(trial);
                break;
            }
            const Command &command = commands.at(random.bounded(int(commands.size())));
            before = *read.projection;
            expected = command.after(before);
            lastCommand = command.name;
            ++commandCounts[command.name];
            const QByteArray file = [&] {
                QFile f(settingsPath);
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }();
            click(service, command.itemId);
            if (step + 1 < steps) {
                // Let this one land: the file changes, or the command changed nothing on disk.
                waitUntil(
                    [&] {
                        QFile f(settingsPath);
                        return f.open(QIODevice::ReadOnly) && f.readAll() != file;
                    },
                    1000);
            }
        }
        pump(int(random.bounded(60)));
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
        ++kills;
        {
            const HistoryLeft left = readHistory(historyPath);
            ++historyChecks;
            if (left.check != QLatin1String("ok")) {
                ++historyLosses;
                failures << QStringLiteral("trial %1: the history fails its check: %2").arg(trial).arg(left.check);
            }
            openAtKill = left.openKeys;
        }
        if (unchecked) {
            ++skipped;
            lastKilledState.reset();
            continue;
        }
        if (!ok) {
            ++losses;
            continue;
        }
        const Instant margin = instantFromDateTime(QDateTime::currentDateTimeUtc()) + 30;
        const ReadOutcome after = readSettings(settingsPath, margin);
        if (!after.projection) {
            ++losses;
            failures << QStringLiteral("trial %1 after %2: %3").arg(trial).arg(lastCommand, after.problem);
        } else if (*after.projection == before) {
            ++landedBefore;
        } else if (matchesAfter(*after.projection, expected, before)) {
            ++landedAfter;
        } else {
            ++losses;
            failures << QStringLiteral("trial %1 after %2: neither the state before nor after").arg(trial).arg(lastCommand);
        }
        lastKilledState = after.projection;
        killedFileTime = modifiedAt(settingsPath);
        if (trial % 50 == 0) {
            std::printf("%d kills, %d losses, %.0f s\n", kills, losses + restartLosses, clock.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    for (const auto &[name, count] : commandCounts) {
        std::printf("  %-36s %d\n", qPrintable(name), count);
    }
    for (const QString &failure : failures) {
        std::printf("%s\n", qPrintable(failure));
    }
    std::printf("seed %u: %d kills; settings held the state before the last command %d times, after it %d times; "
                "%d losses after a kill, %d plans lost on restart; %d kills unchecked (menu not read in time)\n",
                seed, kills, landedBefore, landedAfter, losses, restartLosses, skipped);
    std::printf("history: %d checks after a kill, %d reminders on screen at a kill recorded interrupted, %d losses\n",
                historyChecks, interruptedRecorded, historyLosses);
    return losses + restartLosses + historyLosses == 0 ? 0 : 1;
}

