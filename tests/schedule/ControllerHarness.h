#pragma once

#include "desktop/qt/QSettingsStore.h"
#include "packages/ActionLibrary.h"
#include "platform/Log.h"
#include "schedule/ScheduleStorage.h"
#include "shell/AppDelegate.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/FakeErrorAlert.h"
#include "support/fakes/FakeLoginItem.h"
#include "support/fakes/FakeSceneHost.h"
#include "support/fakes/FakeStatusTray.h"
#include "support/fakes/FakeTimers.h"
#include "support/fakes/FakeUrlOpener.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>

#include <gtest/gtest.h>

inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

// A fixed day; test times are written as "hh:mm:ss" UTC on it.
inline Instant at(const char *time, int dayOffset = 0) {
    const QTime clock = QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss"));
    return instantFromDateTime(QDateTime(QDate(2026, 3, 2).addDays(dayOffset), clock, QTimeZone::utc()));
}

inline QString clockText(Instant instant) {
    return dateTimeFromInstant(instant).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// The real settings file, with every write counted; afterSync runs after each save reached the disk.
class CountingStore final : public SettingsStore {
public:
    explicit CountingStore(std::unique_ptr<QSettingsStore> store) : inner(std::move(store)) {}

    std::optional<QVariant> object(const QString &key) const override { return inner->object(key); }
    void setObject(const QString &key, const QVariant &value) override {
        ++writes;
        pendingKeys << key;
        inner->setObject(key, value);
    }
    void remove(const QString &key) override {
        ++writes;
        pendingKeys << key;
        inner->remove(key);
    }
    void sync() override {
        ++syncs;
        syncedKeys = std::exchange(pendingKeys, {});
        inner->sync();
        if (afterSync) {
            afterSync();
        }
    }

    int writes = 0;
    int syncs = 0;
    // The keys written by the latest sync.
    QSet<QString> syncedKeys;
    std::function<void()> afterSync;

private:
    std::unique_ptr<QSettingsStore> inner;
    QSet<QString> pendingKeys;
};

// One ticket for a plan stored before launch.
struct StoredPlan {
    ActionID mode = ActionID::water();
    bool enabled = true;
    qint64 intervalMinutes = 30;
    std::optional<Instant> dueAt;
    bool hidden = false;
};

// What a fresh reader of the settings file finds.
struct StoredSchedule {
    std::optional<QList<SavedReminderPlan>> plans;
    std::optional<QList<OneTimeReminder>> oneTime;
    std::optional<Instant> lastShownAt;
    bool paused = false;
};

inline StoredSchedule readStoredSchedule() {
    QSettingsStore store(QSettingsStore::standardPath());
    StoredSchedule stored;
    if (const auto data = store.dataForKey(ScheduleKeys::plans)) {
        stored.plans = decodeSavedPlans(*data);
    }
    if (const auto data = store.dataForKey(ScheduleKeys::oneTime)) {
        stored.oneTime = decodeOneTimeReminders(*data);
    }
    if (const auto last = store.object(ScheduleKeys::lastShownAt); last && last->typeId() == QMetaType::QDateTime) {
        stored.lastShownAt = instantFromDateTime(last->toDateTime());
    }
    stored.paused = store.boolForKey(ScheduleKeys::paused);
    return stored;
}

// Empty when the file holds exactly the state in memory (dates are kept to the millisecond).
inline QString storedDifference(const ScheduleState &state) {
    const StoredSchedule stored = readStoredSchedule();
    QList<SavedReminderPlan> expectedPlans;
    for (const ActionID &mode : state.modes) {
        if (state.plans.contains(mode)) {
            expectedPlans << SavedReminderPlan{mode, state.plans.value(mode), state.hiddenModes.contains(mode)};
        }
    }
    if (stored.plans != expectedPlans) {
        return QStringLiteral("plans differ: stored ") +
               QString::fromUtf8(encodeSavedPlans(stored.plans.value_or(QList<SavedReminderPlan>{}))) +
               QStringLiteral(" memory ") + QString::fromUtf8(encodeSavedPlans(expectedPlans));
    }
    if (stored.oneTime != state.oneTimeReminders) {
        return QStringLiteral("one-time reminders differ: stored ") +
               QString::fromUtf8(encodeOneTimeReminders(stored.oneTime.value_or(QList<OneTimeReminder>{}))) +
               QStringLiteral(" memory ") + QString::fromUtf8(encodeOneTimeReminders(state.oneTimeReminders));
    }
    if (stored.lastShownAt.has_value() != state.lastShownAt.has_value() ||
        (stored.lastShownAt && std::abs(*stored.lastShownAt - *state.lastShownAt) > 0.0005)) {
        return QStringLiteral("lastShownAt differs");
    }
    if (stored.paused != state.isPaused) {
        return QStringLiteral("paused differs");
    }
    return {};
}

// An installed package whose files are in place; nothing here decodes the video. A custom action gets the
// titles given, or test ones.
inline QString installPackage(const ActionID &action, const char *ending, const QJsonObject &names = {}) {
    const QString directory = libraryFolder() + QLatin1Char('/') + packageName(action);
    EXPECT_TRUE(QDir().mkpath(directory));
    QJsonObject manifest{{"schemaVersion", 2},
                         {"actionID", action.rawValue()},
                         {"introFile", "intro.mov"},
                         {"width", 64},
                         {"height", 48},
                         {"ending", ending}};
    if (action.isCustom()) {
        manifest.insert("names", names.isEmpty() ? QJsonObject{{"zh", "测试"}, {"en", "Test"}} : names);
    }
    QFile file(directory + QStringLiteral("/manifest.json"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(manifest).toJson());
    QFile intro(directory + QStringLiteral("/intro.mov"));
    EXPECT_TRUE(intro.open(QIODevice::WriteOnly));
    intro.write("not decoded by these tests");
    return QFileInfo(intro).absoluteFilePath();
}

// A real AppDelegate on a real settings file in a fresh HOME, with fake time and fake panels.
class ControllerHarness {
public:
    explicit ControllerHarness(Instant start) : clock(start) {
        setLogObserver([this](const QString &line) { logLines << line; });
    }
    ~ControllerHarness() {
        delegate.reset();
        setLogObserver(nullptr);
    }

    // Writes the stored state a previous run would have left; call before launch().
    void storePlans(const QList<StoredPlan> &stored) {
        QList<SavedReminderPlan> records;
        for (const StoredPlan &plan : stored) {
            records << SavedReminderPlan{plan.mode, ReminderPlan{plan.enabled, plan.intervalMinutes, plan.dueAt},
                                         plan.hidden};
        }
        QSettingsStore store(QSettingsStore::standardPath());
        store.setObject(ScheduleKeys::plans, encodeSavedPlans(records));
        store.sync();
    }
    void storeValue(const QString &key, const QVariant &value) {
        QSettingsStore store(QSettingsStore::standardPath());
        store.setObject(key, value);
        store.sync();
    }

    void launch(const QStringList &arguments = {}) {
        store = std::make_unique<CountingStore>(QSettingsStore::openStandard());
        store->afterSync = [this] {
            if (onSave) {
                onSave();
            }
        };
        timers = std::make_unique<FakeTimers>(clock);
        PlatformServices services;
        services.defaults = store.get();
        services.openEarlierDomain = [] { return QSettingsStore::openDomain(earlierDomainIdentifier); };
        services.clock = &clock;
        services.timers = timers.get();
        services.scenes = &scenes;
        services.application = &application;
        tray = std::make_unique<FakeStatusTray>();
        tray->imageLoads = trayImageLoads;
        services.tray = tray.get();
        services.loginItem = &loginItem;
        services.urls = &urls;
        services.alerts = &alerts;
        services.libraryFolder = libraryFolder();
        services.arguments = QStringList{QStringLiteral("/usr/bin/restova")} + arguments;
        if (configure) {
            configure(services);
        }
        delegate = std::make_unique<AppDelegate>(std::move(services));
        delegate->applicationDidFinishLaunching();
    }

    // The process ends (nothing is written) and starts again on the same settings file.
    void restart(const QStringList &arguments = {}) {
        delegate.reset();
        store.reset();
        launch(arguments);
    }

    // Runs the timers (the tick among them) until the given instant.
    void runUntil(Instant instant) { timers->advance(instant - clock.now()); }
    void run(double seconds) { timers->advance(seconds); }
    // The machine sleeps: nothing runs until it wakes at the given instant. FakeTimers then
    // delivers the missed ticks all at the waking instant; after the first they have nothing to do.
    void sleepUntil(Instant instant) {
        clock.set(instant);
        timers->advance(0);
    }

    ScheduleState &schedule() { return delegate->schedule; }
    const ReminderPlan &plan(const ActionID &mode) { return delegate->schedule.plans[mode]; }
    // Actions shown so far, one per scene (the first panel of each).
    QStringList shownModes() const {
        QStringList modes;
        for (const auto &record : scenes.opened) {
            if (record->screen.name == scenes.displays.first().name) {
                modes << record->content.mode.rawValue();
            }
        }
        return modes;
    }
    QStringList showLines() const {
        QStringList lines;
        for (const QString &line : logLines) {
            if (line.startsWith(QStringLiteral("Restova showed "))) {
                lines << line;
            }
        }
        return lines;
    }

    TempHome home;
    FakeClock clock;
    std::unique_ptr<FakeTimers> timers;
    FakeSceneHost scenes;
    FakeApplicationHost application;
    // A new status item per launch, as a new process would make.
    std::unique_ptr<FakeStatusTray> tray;
    bool trayImageLoads = true;
    FakeLoginItem loginItem;
    FakeUrlOpener urls;
    FakeErrorAlert alerts;
    std::unique_ptr<CountingStore> store;
    std::unique_ptr<AppDelegate> delegate;
    QStringList logLines;
    // Adds platform pieces (windows, dialogs) before each launch.
    std::function<void(PlatformServices &)> configure;
    // Runs after every sync has reached the file (a schedule save writes ScheduleKeys::paused).
    std::function<void()> onSave;
};
