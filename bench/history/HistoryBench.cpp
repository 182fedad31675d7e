// The history's costs with a year of synthetic records (about 8,000): what an event costs the main
// thread, opening the store, the plan editor opened on its history tab until the picture is drawn,
// and the export of the year.
//
//   restova-history-bench [--records N] [--runs N]     (QT_QPA_PLATFORM=offscreen, or a real display)
#include "catalogue/Localization.h"
#include "desktop/qt/SystemClock.h"
#include "editor/HistoryPage.h"
#include "editor/HistoryWeekView.h"
#include "editor/PlanEditorWindow.h"
#include "history/HistoryCsv.h"
#include "storage/SqliteHistoryStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Takes the list by value, so sorting leaves the caller's order alone and editorMs.front() is
// still the first run. With an even count it picks the upper of the two middle values: four values
// give index 2. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Counts paints of the last day's bar: the picture is drawn when it has painted.
class PaintWatch final : public QObject {
public:
    bool painted = false;
    // Returns false so that the bar still gets its events. The flag is set just before the bar's
    // own paint code runs, but qWaitFor tests it between rounds of event handling, when that paint
    // is over.
    bool eventFilter(QObject *, QEvent *event) override {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

int main(int argc, char **argv) {
    // Has to come before the QApplication, which chooses its platform plugin while it is
    // constructed. A platform set by the caller is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    installTranslations();
    int records = 8000;
    int runs = 7;
    const QStringList arguments = QCoreApplication::arguments();
    // Stops one short of the end because each option reads the argument after it; an option given
    // last, without a value, is ignored and the default stays.
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--records")) {
            records = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--runs")) {
            runs = arguments[i + 1].toInt();
        }
    }
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    SystemClock clock;
    const Instant now = clock.now();
    const QList<ActionID> actions{ActionID::water(), ActionID::eyeMask(), ActionID::fruit(), ActionID::stretch()};
    const QList<ReminderEnding> endings{ReminderEnding::closed, ReminderEnding::confirmed, ReminderEnding::later,
                                        ReminderEnding::replaced, ReminderEnding::missed};
    // The fixed seed gives the same run of actions and endings each time, so two benchmark runs
    // write comparable records; only the keys and the times differ.
    std::mt19937 random(7);

    // What the controller's events cost the main thread: the calls only queue.
    std::vector<double> callMicroseconds;
    QElapsedTimer fill;
    {
        // The block closes this store before the timed openings below, which then start from a
        // finished file.
        SqliteHistoryStore store(path, clock);
        store.open();
        // Waits out whatever opening queued, so that the fill time holds only the records.
        store.waitForWrites();
        fill.start();
        for (int i = 0; i < records; ++i) {
            ReminderRecord record;
            record.key = QUuid::createUuid();
            record.action = actions[int(random() % actions.size())];
            record.title = builtInTitle(record.action);
            // Spreads the records evenly, oldest first. With 8000 records the step is 31536000 /
            // 8000 = 3942 s: the first is due 365 days ago and the last 3942 s ago, so even its
            // ending, at most 300 s later, lies in the past.
            record.dueAt = now - 365.0 * 86400.0 * (records - i) / records;
            const ReminderEnding ending = endings[int(random() % endings.size())];
            // A missed reminder was not shown, so its record is complete when added. The others
            // are added with only a shown time and get their ending from finish, found again by
            // key.
            if (ending == ReminderEnding::missed) {
                record.ending = ending;
                record.missReason = MissReason::away;
                record.endedAt = record.dueAt + 300;
            } else {
                record.shownAt = record.dueAt + 1;
            }
            // One sample covers the whole event: add alone for a missed reminder, add and finish
            // for a shown one. Building the record stays outside it.
            QElapsedTimer call;
            call.start();
            store.add(record);
            if (record.shownAt) {
                store.finish(record.key, record.dueAt + 90, ending);
            }
            callMicroseconds.push_back(double(call.nsecsElapsed()) / 1000.0);
        }
        store.waitForWrites();
    }
    // Read after the wait and after the store has closed, so it counts the writing itself and not
    // just the queueing.
    const double fillSeconds = fill.nsecsElapsed() / 1e9;

    std::vector<double> openMs;
    std::vector<double> editorMs;
    std::vector<double> exportMs;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Each run opens the same filled file with a new store. The time is taken after the wait,
        // so work that open leaves queued counts as opening.
        SqliteHistoryStore store(path, clock);
        store.open();
        store.waitForWrites();
        openMs.push_back(timer.nsecsElapsed() / 1e6);

        HistorySource source;
        // The source holds plain pointers to this run's store and to the clock. The host is
        // declared after both and so is destroyed before them; keep that order.
        source.store = &store;
        source.clock = &clock;
        source.actions = [&] { return actions; };
        source.titles = [] { return QHash<ActionID, QString>(); };
        timer.restart();
        QtPlanWindowHost host;
        host.setHistorySource([&] { return source; });
        host.createWindow(localizedText(QStringLiteral("plan.title")));
        host.setContent(ReminderPlanView{});
        // The history tab is chosen before the window is presented, so the time to the first
        // picture does not include drawing the other tab first.
        host.planWindow()->tabs()->setCurrentIndex(1);
        host.present();
        PaintWatch watch;
        // The filter is in place before qWaitFor runs the event loop. With no bars nothing can set
        // the flag, so the wait runs its full 5 s and the benchmark ends with an error.
        const QList<DayBar *> bars = host.planWindow()->historyPage()->picture()->bars();
        if (!bars.isEmpty()) {
            bars.last()->installEventFilter(&watch);
        }
        const bool drawn = QTest::qWaitFor([&] { return watch.painted; }, 5000);
        // Recorded before the check, but a run that timed out returns 1 just below, so its 5 s
        // never reach the median.
        editorMs.push_back(timer.nsecsElapsed() / 1e6);
        if (!drawn) {
            std::fprintf(stderr, "the picture was never drawn\n");
            return 1;
        }

        timer.restart();
        QString error;
        if (!exportHistory(store, dir.path() + QStringLiteral("/year.csv"), &error)) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
            return 1;
        }
        exportMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("records %d (a year), written in %.2f s on the store's thread\n", records, fillSeconds);
    // The maximum stands beside the median because a single slow call would stall the main thread
    // without moving the median.
    std::printf("main thread per event: median %.1f us, max %.1f us\n", median(callMicroseconds),
                *std::max_element(callMicroseconds.begin(), callMicroseconds.end()));
    std::printf("store open (checks, migration, interrupted, prune): median %.1f ms\n", median(openMs));
    std::printf("plan editor open on its history tab, picture drawn: median %.1f ms (first %.1f ms)\n",
                median(editorMs), editorMs.front());
    std::printf("export of the year: median %.1f ms\n", median(exportMs));
    // The goals are only printed for the reader: the exit code is 0 whether or not the figures
    // meet them.
    std::printf("goals: event < 1 ms on the main thread, editor <= 150 ms, export < 1000 ms\n");
    return 0;
}
