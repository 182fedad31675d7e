#include "schedule/ScheduleStorage.h"

#include "desktop/qt/QSettingsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cmath>

#include <gtest/gtest.h>

namespace {

const Instant now = 800000000.0; // 2026-05-08 UTC, in reference-date seconds
const ActionID water = ActionID::water();
const ActionID eyeMask = ActionID::eyeMask();
const ActionID fruit = ActionID::fruit();
const ActionID stretch = ActionID::stretch();

class StorageTest : public ::testing::Test {
protected:
    TempHome home;
    std::unique_ptr<QSettingsStore> store = QSettingsStore::openStandard();

    void put(const QString &key, const QVariant &value) {
        store->setObject(key, value);
        store->sync();
    }
    void putPlans(const QString &json) { put(ScheduleKeys::plans, json.toUtf8()); }

    ScheduleState load(QList<ActionID> modes = builtInActions()) {
        ScheduleState state;
        state.modes = std::move(modes);
        loadScheduleState(state, *store, now);
        return state;
    }

    QJsonArray storedArray(const QString &key) {
        const auto data = store->dataForKey(key);
        EXPECT_TRUE(data.has_value()) << qPrintable(key);
        return data ? QJsonDocument::fromJson(*data).array() : QJsonArray();
    }

    // A second store object on the same file, as the next start would see it.
    QSettings reopened() { return QSettings(QSettingsStore::standardPath(), QSettings::IniFormat); }
};

QString planRecord(const QString &mode, qint64 interval, bool enabled = false, const QString &extra = {}) {
    return QStringLiteral(R"({"mode":"%1","plan":{"enabled":%2,"intervalMinutes":%3}%4})")
        .arg(mode, enabled ? "true" : "false", QString::number(interval), extra);
}

TEST_F(StorageTest, FirstStartWritesDisabledDefaultsUnderTheFourKeys) {
    ScheduleState state = load();
    saveScheduleState(state, *store);

    const QJsonArray expected = QJsonDocument::fromJson(
        R"([{"mode":"water","plan":{"enabled":false,"intervalMinutes":30},"hidden":false},
            {"mode":"eyeMask","plan":{"enabled":false,"intervalMinutes":45},"hidden":false},
            {"mode":"fruit","plan":{"enabled":false,"intervalMinutes":90},"hidden":false},
            {"mode":"stretch","plan":{"enabled":false,"intervalMinutes":120},"hidden":false}])")
                                    .array();
    EXPECT_EQ(storedArray(ScheduleKeys::plans), expected);
    EXPECT_EQ(*store->dataForKey(ScheduleKeys::oneTime), QByteArray("[]"));
    EXPECT_FALSE(store->object(ScheduleKeys::lastShownAt).has_value());
    ASSERT_TRUE(store->object(ScheduleKeys::paused).has_value());
    EXPECT_FALSE(store->boolForKey(ScheduleKeys::paused));
    EXPECT_FALSE(state.isPaused);
    EXPECT_TRUE(state.oneTimeReminders.isEmpty());
    // Compact: no whitespace between tokens.
    EXPECT_FALSE(store->dataForKey(ScheduleKeys::plans)->contains(' '));

    QSettings file = reopened();
    EXPECT_EQ(file.value(ScheduleKeys::plans).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(file.value(ScheduleKeys::oneTime).typeId(), QMetaType::QByteArray);
}

TEST_F(StorageTest, SavedLayoutMatchesTheDocumentedExample) {
    ScheduleState state = load();
    const Instant due = now + 1800.25;
    state.plans[water] = ReminderPlan{true, 30, due};
    state.hiddenModes.insert(fruit);
    state.lastShownAt = now - 30.5;
    const QUuid id = QUuid::createUuid();
    state.oneTimeReminders = {OneTimeReminder{id, stretch, now + 1500}};
    saveScheduleState(state, *store);

    const QJsonArray plans = storedArray(ScheduleKeys::plans);
    ASSERT_EQ(plans.size(), 4);
    const QJsonObject first = plans[0].toObject();
    EXPECT_EQ(first.value("mode").toString(), "water");
    EXPECT_EQ(first.value("hidden").toBool(true), false);
    EXPECT_EQ(first.value("plan").toObject().value("enabled").toBool(), true);
    EXPECT_EQ(first.value("plan").toObject().value("intervalMinutes").toInteger(), 30);
    EXPECT_DOUBLE_EQ(first.value("plan").toObject().value("dueAt").toDouble(), due);
    EXPECT_EQ(plans[2].toObject().value("mode").toString(), "fruit");
    EXPECT_TRUE(plans[2].toObject().value("hidden").toBool());
    EXPECT_FALSE(plans[1].toObject().value("plan").toObject().contains("dueAt"));

    const QJsonArray oneTime = storedArray(ScheduleKeys::oneTime);
    ASSERT_EQ(oneTime.size(), 1);
    const QJsonObject reminder = oneTime[0].toObject();
    EXPECT_EQ(reminder.value("id").toString(), id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(reminder.value("mode").toString(), "stretch");
    EXPECT_DOUBLE_EQ(reminder.value("dueAt").toDouble(), now + 1500);
    EXPECT_EQ(reminder.keys().size(), 3);

    const auto last = store->object(ScheduleKeys::lastShownAt);
    ASSERT_TRUE(last.has_value());
    ASSERT_EQ(last->typeId(), QMetaType::QDateTime);
    EXPECT_NEAR(instantFromDateTime(last->toDateTime()), now - 30.5, 0.001);
    // Reference-date seconds: Unix time minus 978307200.
    EXPECT_NEAR(double(last->toDateTime().toSecsSinceEpoch()) - unixSecondsAtReferenceDate, now - 31, 1.0);
}

// QSettings keeps a byte array as "@ByteArray(...)" in quotes, its own quotes escaped.
QByteArray iniLine(const QString &key, const QByteArray &json) {
    QByteArray escaped = json;
    escaped.replace('"', "\\\"");
    return key.toUtf8() + "=\"@ByteArray(" + escaped + ")\"";
}

TEST_F(StorageTest, SettingsFileHoldsTheFieldsInTheirDocumentedOrder) {
    ScheduleState state = load();
    state.plans[water] = ReminderPlan{true, 30, 800001800.25};
    state.hiddenModes.insert(fruit);
    state.oneTimeReminders = {
        OneTimeReminder{QUuid(QStringLiteral("{3f2504e0-4f89-41d3-9a0c-0305e82c3301}")), stretch, 800001500.5}};
    saveScheduleState(state, *store);
    store->sync();

    QFile file(QSettingsStore::standardPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_TRUE(lines.contains(iniLine(
        ScheduleKeys::plans,
        R"([{"mode":"water","plan":{"enabled":true,"intervalMinutes":30,"dueAt":800001800.25},"hidden":false},)"
        R"({"mode":"eyeMask","plan":{"enabled":false,"intervalMinutes":45},"hidden":false},)"
        R"({"mode":"fruit","plan":{"enabled":false,"intervalMinutes":90},"hidden":true},)"
        R"({"mode":"stretch","plan":{"enabled":false,"intervalMinutes":120},"hidden":false}])")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(
        iniLine(ScheduleKeys::oneTime,
                R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","mode":"stretch","dueAt":800001500.5}])")))
        << lines.join('\n').toStdString();
}

TEST_F(StorageTest, RecordsReadInAnyKeyOrder) {
    // Sorted keys, as earlier builds wrote them, and a reversed order.
    putPlans(R"([{"hidden":false,"mode":"water","plan":{"dueAt":800000600,"enabled":true,"intervalMinutes":30}},)"
             R"({"hidden":true,"plan":{"intervalMinutes":60,"enabled":false},"mode":"fruit"}])");
    put(ScheduleKeys::oneTime,
        QByteArray(R"([{"dueAt":800001800,"mode":"stretch","id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301"}])"));
    const ScheduleState state = load();
    EXPECT_EQ(state.plans.value(water), (ReminderPlan{true, 30, 800000600.0}));
    EXPECT_EQ(state.plans.value(fruit).intervalMinutes, 60);
    EXPECT_TRUE(state.hiddenModes.contains(fruit));
    ASSERT_EQ(state.oneTimeReminders.size(), 1);
    EXPECT_EQ(state.oneTimeReminders[0].mode, stretch);
    EXPECT_EQ(state.oneTimeReminders[0].dueAt, 800001800.0);
}

TEST_F(StorageTest, RoundTripRestoresTheSameState) {
    ScheduleState state = load();
    state.plans[water] = ReminderPlan{true, 30, now + 60};
    state.plans[stretch] = ReminderPlan{true, 120, now + 700};
    state.hiddenModes.insert(eyeMask);
    state.oneTimeReminders = {OneTimeReminder{QUuid::createUuid(), fruit, now + 1400}};
    state.lastShownAt = now - 700;
    state.isPaused = true;
    saveScheduleState(state, *store);

    ScheduleState again = load();
    EXPECT_EQ(again.plans, state.plans);
    EXPECT_EQ(again.hiddenModes, state.hiddenModes);
    EXPECT_EQ(again.oneTimeReminders, state.oneTimeReminders);
    EXPECT_TRUE(again.isPaused);
    ASSERT_TRUE(again.lastShownAt.has_value());
    EXPECT_NEAR(*again.lastShownAt, now - 700, 0.001);
}

struct IntervalCase {
    const char *name;
    qint64 interval;
    bool accepted;
};

class StoredInterval : public StorageTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(StoredInterval, OnlyFiveToTwoHundredFortyMinutesAreKept) {
    const IntervalCase &c = GetParam();
    putPlans("[" + planRecord("eyeMask", c.interval, true, R"(,"hidden":true)") + "]");
    const ScheduleState state = load();
    if (c.accepted) {
        EXPECT_EQ(state.plans[eyeMask].intervalMinutes, c.interval);
        EXPECT_TRUE(state.hiddenModes.contains(eyeMask));
    } else {
        EXPECT_EQ(state.plans[eyeMask], defaultPlan(eyeMask));
        EXPECT_FALSE(state.hiddenModes.contains(eyeMask)) << "a skipped record's hidden flag is ignored";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StoredInterval,
                         ::testing::Values(IntervalCase{"four", 4, false}, IntervalCase{"five", 5, true},
                                           IntervalCase{"twoHundredForty", 240, true},
                                           IntervalCase{"twoHundredFortyOne", 241, false},
                                           IntervalCase{"threeHundred", 300, false},
                                           IntervalCase{"negative", -30, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StorageTest, HiddenActionsComeBackDisabledAndWithoutTheirReminders) {
    const Instant due = now + 900;
    put(ScheduleKeys::oneTime, QStringLiteral(R"([{"id":"%1","mode":"water","dueAt":%2},
                                                {"id":"%3","mode":"fruit","dueAt":%2}])")
                                   .arg(QUuid::createUuid().toString(QUuid::WithoutBraces))
                                   .arg(now + 300)
                                   .arg(QUuid::createUuid().toString(QUuid::WithoutBraces))
                                   .toUtf8());
    putPlans(QStringLiteral(R"([{"mode":"water","plan":{"enabled":true,"intervalMinutes":30,"dueAt":%1},"hidden":true}])")
                 .arg(due));
    const ScheduleState state = load();
    EXPECT_TRUE(state.hiddenModes.contains(water));
    EXPECT_FALSE(state.plans[water].enabled);
    EXPECT_FALSE(state.plans[water].dueAt.has_value());
    ASSERT_EQ(state.oneTimeReminders.size(), 1);
    EXPECT_EQ(state.oneTimeReminders[0].mode, fruit);
}

struct HiddenCase {
    const char *name;
    QString hiddenJson; // appended after "plan"
    bool hidden;
};

class HiddenFlag : public StorageTest, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenFlag, MissingOrNullMeansVisible) {
    putPlans(QStringLiteral(R"([{"mode":"stretch","plan":{"enabled":false,"intervalMinutes":60}%1}])")
                 .arg(GetParam().hiddenJson));
    const ScheduleState state = load();
    EXPECT_EQ(state.plans[stretch].intervalMinutes, 60) << "the record was read";
    EXPECT_EQ(state.hiddenModes.contains(stretch), GetParam().hidden);
}

INSTANTIATE_TEST_SUITE_P(Table, HiddenFlag,
                         ::testing::Values(HiddenCase{"missing", "", false},
                                           HiddenCase{"null", R"(,"hidden":null)", false},
                                           HiddenCase{"false", R"(,"hidden":false)", false},
                                           HiddenCase{"true", R"(,"hidden":true)", true},
                                           HiddenCase{"unknownKeysIgnored", R"(,"hidden":true,"colour":"red")", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StorageTest, DuplicateRecordsLaterPlanWinsAndEitherHides) {
    putPlans("[" + planRecord("fruit", 60, false, R"(,"hidden":true)") + "," + planRecord("fruit", 75) + "]");
    const ScheduleState state = load();
    EXPECT_EQ(state.plans[fruit].intervalMinutes, 75);
    EXPECT_TRUE(state.hiddenModes.contains(fruit));
}

TEST_F(StorageTest, SavedPlansFollowModesOrderAndDropUnknownActions) {
    const QString gone = QStringLiteral("custom-0b7e2d8c-1111-4222-8333-944455556666");
    putPlans("[" + planRecord("stretch", 10) + "," + planRecord(gone, 30) + "," + planRecord("water", 20) + "]");
    ScheduleState state = load();
    saveScheduleState(state, *store);
    QStringList order;
    for (const QJsonValue &record : storedArray(ScheduleKeys::plans)) {
        order << record.toObject().value("mode").toString();
    }
    EXPECT_EQ(order, QStringList({"water", "eyeMask", "fruit", "stretch"}));
    EXPECT_EQ(state.plans[stretch].intervalMinutes, 10);
    EXPECT_EQ(state.plans[water].intervalMinutes, 20);
}

TEST_F(StorageTest, InstalledCustomActionsGetDefaultPlansAndKeepStoredOnes) {
    const ActionID custom = *ActionID::fromRawValue("custom-0b7e2d8c-1111-4222-8333-944455556666");
    const ActionID other = *ActionID::fromRawValue("custom-1b7e2d8c-1111-4222-8333-944455556666");
    putPlans("[" + planRecord(custom.rawValue(), 15) + "]");
    ScheduleState state = load(builtInActions() + QList<ActionID>{custom, other});
    EXPECT_EQ(state.plans[custom].intervalMinutes, 15);
    EXPECT_EQ(state.plans[other], defaultPlan(other));
    EXPECT_EQ(state.plans[other].intervalMinutes, 30);
}

// Each of these makes the whole plans array unreadable; the legacy keys take over.
class UnreadablePlans : public StorageTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(UnreadablePlans, FallBackToTheLegacyConversion) {
    put(ScheduleKeys::plans, QByteArray(GetParam()));
    put(ScheduleKeys::legacyMode, QStringLiteral("water"));
    put(ScheduleKeys::legacyDueAt, dateTimeFromInstant(now + 3600));
    put(ScheduleKeys::legacyRepeatSeconds, 1800);
    const ScheduleState state = load();
    EXPECT_EQ(state.plans[water], (ReminderPlan{true, 30, now + 3600}));
    EXPECT_EQ(state.plans[stretch], defaultPlan(stretch)) << "nothing of the bad array was taken";
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadablePlans,
    ::testing::Values(R"([{"mode":"mask","plan":{"enabled":false,"intervalMinutes":30}}])",
                      R"([{"mode":"stretch","plan":{"enabled":true,"intervalMinutes":60}},{"mode":"mask","plan":{"enabled":false,"intervalMinutes":30}}])",
                      R"([{"mode":"water","plan":{"enabled":"yes","intervalMinutes":30}}])",
                      R"([{"mode":"water","plan":{"enabled":true}}])",
                      R"([{"mode":"water","plan":{"enabled":true,"intervalMinutes":30.5}}])",
                      R"([{"mode":"water","plan":{"enabled":true,"intervalMinutes":30,"dueAt":"soon"}}])",
                      R"([{"mode":"water","plan":{"enabled":true,"intervalMinutes":30},"hidden":"no"}])",
                      R"([{"plan":{"enabled":true,"intervalMinutes":30}}])", R"({"mode":"water"})", R"([{"mode":)",
                      "not json at all"));

struct LegacyCase {
    const char *name;
    std::optional<QVariant> repeatSeconds;
    std::optional<ReminderPlan> plan;  // water's plan after loading
    bool oneTimeReminder;
};

class LegacyConversion : public StorageTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyConversion, ConvertsTheSingleReminder) {
    const LegacyCase &c = GetParam();
    put(ScheduleKeys::legacyMode, QStringLiteral("water"));
    put(ScheduleKeys::legacyDueAt, dateTimeFromInstant(now + 3600));
    if (c.repeatSeconds) {
        put(ScheduleKeys::legacyRepeatSeconds, *c.repeatSeconds);
    }
    const ScheduleState state = load();
    EXPECT_EQ(state.plans[water], c.plan.value_or(defaultPlan(water)));
    if (c.oneTimeReminder) {
        ASSERT_EQ(state.oneTimeReminders.size(), 1);
        EXPECT_EQ(state.oneTimeReminders[0].mode, water);
        EXPECT_DOUBLE_EQ(state.oneTimeReminders[0].dueAt, now + 3600);
        EXPECT_FALSE(state.oneTimeReminders[0].id.isNull());
    } else {
        EXPECT_TRUE(state.oneTimeReminders.isEmpty());
    }
    EXPECT_FALSE(state.lastShownAt.has_value());
    EXPECT_FALSE(state.isPaused);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LegacyConversion,
    ::testing::Values(LegacyCase{"halfHour", QVariant(1800), ReminderPlan{true, 30, now + 3600}, false},
                      LegacyCase{"halfHourAsText", QVariant(QStringLiteral("1800")), ReminderPlan{true, 30, now + 3600},
                                 false},
                      LegacyCase{"fourHours", QVariant(14400), ReminderPlan{true, 240, now + 3600}, false},
                      LegacyCase{"truncatedToFive", QVariant(359.9), ReminderPlan{true, 5, now + 3600}, false},
                      LegacyCase{"fourMinutes", QVariant(299), std::nullopt, true},
                      LegacyCase{"overFourHours", QVariant(14460), std::nullopt, true},
                      LegacyCase{"missing", std::nullopt, std::nullopt, true},
                      LegacyCase{"notANumber", QVariant(QStringLiteral("often")), std::nullopt, true},
                      LegacyCase{"huge", QVariant(1e300), std::nullopt, true},
                      LegacyCase{"negative", QVariant(-1800), std::nullopt, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StorageTest, LegacyKeysThatNameNoActionOrNoDateConvertNothing) {
    struct Case {
        std::optional<QVariant> mode;
        std::optional<QVariant> dueAt;
    };
    const Case cases[] = {
        {QVariant(QStringLiteral("mask")), QVariant(dateTimeFromInstant(now + 60))},
        {std::nullopt, QVariant(dateTimeFromInstant(now + 60))},
        {QVariant(QStringLiteral("water")), std::nullopt},
        {QVariant(QStringLiteral("water")), QVariant(QStringLiteral("2026-05-08T10:00:00Z"))},
        {QVariant(QStringLiteral("water")), QVariant(now + 60)},
    };
    for (const Case &c : cases) {
        store->remove(ScheduleKeys::legacyMode);
        store->remove(ScheduleKeys::legacyDueAt);
        put(ScheduleKeys::legacyRepeatSeconds, 1800);
        if (c.mode) {
            put(ScheduleKeys::legacyMode, *c.mode);
        }
        if (c.dueAt) {
            put(ScheduleKeys::legacyDueAt, *c.dueAt);
        }
        const ScheduleState state = load();
        EXPECT_EQ(state.plans[water], defaultPlan(water));
        EXPECT_TRUE(state.oneTimeReminders.isEmpty());
    }
}

TEST_F(StorageTest, StaleLegacyDueDatesAreCaughtUp) {
    put(ScheduleKeys::legacyMode, QStringLiteral("stretch"));
    put(ScheduleKeys::legacyDueAt, dateTimeFromInstant(now - 121));
    put(ScheduleKeys::legacyRepeatSeconds, 3600);
    EXPECT_EQ(load().plans[stretch], (ReminderPlan{true, 60, now + 3600})) << "the plan restarts from now";

    put(ScheduleKeys::legacyRepeatSeconds, 60);
    EXPECT_TRUE(load().oneTimeReminders.isEmpty()) << "the stale one-time reminder is dropped";

    put(ScheduleKeys::legacyDueAt, dateTimeFromInstant(now - 60));
    ASSERT_EQ(load().oneTimeReminders.size(), 1) << "one minute late is still shown";
}

TEST_F(StorageTest, LegacyKeysAreIgnoredOnceTheCurrentLayoutIsStored) {
    put(ScheduleKeys::legacyMode, QStringLiteral("water"));
    put(ScheduleKeys::legacyDueAt, dateTimeFromInstant(now + 3600));
    put(ScheduleKeys::legacyRepeatSeconds, 1800);
    ScheduleState state = load();
    state.plans[water] = ReminderPlan{false, 45, std::nullopt};
    saveScheduleState(state, *store);
    EXPECT_EQ(load().plans[water], (ReminderPlan{false, 45, std::nullopt}));
    EXPECT_TRUE(store->object(ScheduleKeys::legacyMode).has_value()) << "legacy keys are never removed";
}

TEST_F(StorageTest, OneTimeRemindersReadEitherCaseAndDropUnknownActions) {
    const QUuid kept = QUuid::createUuid();
    const QString gone = QStringLiteral("custom-0b7e2d8c-1111-4222-8333-944455556666");
    put(ScheduleKeys::oneTime,
        QStringLiteral(R"([{"id":"%1","mode":"fruit","dueAt":%2,"note":"x"},{"id":"%3","mode":"%4","dueAt":%2}])")
            .arg(kept.toString(QUuid::WithoutBraces).toLower())
            .arg(now + 100, 0, 'f', 3)
            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), gone)
            .toUtf8());
    putPlans("[]");
    const ScheduleState state = load();
    ASSERT_EQ(state.oneTimeReminders.size(), 1);
    EXPECT_EQ(state.oneTimeReminders[0].id, kept);
    EXPECT_EQ(state.oneTimeReminders[0].mode, fruit);
}

TEST_F(StorageTest, UnreadableOneTimeValuesAndDatesAreDropped) {
    putPlans("[]");
    const char *const bad[] = {
        R"([{"id":"not-a-uuid","mode":"fruit","dueAt":1}])",
        R"([{"mode":"fruit","dueAt":1}])",
        R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","mode":"fruit"}])",
        R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","mode":"fruit","dueAt":null}])",
        "{",
    };
    for (const char *value : bad) {
        put(ScheduleKeys::oneTime, QByteArray(value));
        EXPECT_TRUE(load().oneTimeReminders.isEmpty()) << value;
    }
    put(ScheduleKeys::oneTime, QStringLiteral("[]"));
    EXPECT_TRUE(load().oneTimeReminders.isEmpty()) << "a string is not data";

    put(ScheduleKeys::lastShownAt, QStringLiteral("yesterday"));
    EXPECT_FALSE(load().lastShownAt.has_value());
    put(ScheduleKeys::lastShownAt, now - 5);
    EXPECT_FALSE(load().lastShownAt.has_value()) << "a number is not a date";
}

struct DamagedFileCase {
    const char *name;
    QByteArray content;
};

class DamagedSettingsFile : public ::testing::TestWithParam<DamagedFileCase> {};

TEST_P(DamagedSettingsFile, GivesDefaultsAndIsOverwrittenOnTheNextSave) {
    TempHome home;
    const QString path = QSettingsStore::standardPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().content);
    }
    auto store = QSettingsStore::openStandard();
    ScheduleState state;
    loadScheduleState(state, *store, now);
    EXPECT_EQ(state.plans[water], defaultPlan(water));
    EXPECT_FALSE(state.isPaused);
    saveScheduleState(state, *store);

    QSettings reread(path, QSettings::IniFormat);
    EXPECT_EQ(reread.status(), QSettings::NoError);
    const auto plans = decodeSavedPlans(reread.value(ScheduleKeys::plans).toByteArray());
    ASSERT_TRUE(plans.has_value());
    EXPECT_EQ(plans->size(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedSettingsFile,
    ::testing::Values(
        DamagedFileCase{"binaryGarbage", QByteArray("\x01\x02\xff\xfe garbage\n[General\nkey", 24)},
        DamagedFileCase{"truncatedValue", "[General]\nschedule.plans.v2=\"@ByteArray([{\\\"mode\\\":"},
        DamagedFileCase{"nulBytes", QByteArray(64, '\0')},
        DamagedFileCase{"brokenVariant", "[General]\nschedule.paused.v2=@Variant(\\0\\0\\0\\x7f\\0)\n"},
        DamagedFileCase{"plansAsText", "[General]\nschedule.plans.v2=[]\nschedule.paused.v2=maybe\n"}),
    [](const auto &info) { return std::string(info.param.name); });

class Migration : public StorageTest {
protected:
    std::unique_ptr<QSettingsStore> earlierStore() {
        auto earlier = QSettingsStore::openDomain(earlierDomainIdentifier);
        EXPECT_TRUE(earlier) << "an absent earlier domain still opens, empty";
        return earlier;
    }
};

TEST_F(Migration, CopiesTheEarlierKeysOnceWithTheirTypes) {
    EXPECT_EQ(migrationFlagKey(), "migration.com.velmora.restova.v1");
    EXPECT_TRUE(QSettingsStore::domainPath(earlierDomainIdentifier).endsWith("/.config/com.velmora.restova.conf"));
    {
        auto earlier = earlierStore();
        earlier->setObject(ScheduleKeys::legacyMode, QStringLiteral("fruit"));
        earlier->setObject(ScheduleKeys::legacyDueAt, dateTimeFromInstant(now + 600));
        earlier->setObject(ScheduleKeys::legacyRepeatSeconds, 5400);
        earlier->setObject(ScheduleKeys::menuOpenCount, 12);
        earlier->setObject(QStringLiteral("unrelated"), 1);
        earlier->sync();
    }
    put(ScheduleKeys::menuOpenCount, 3);

    auto earlier = QSettingsStore::openDomain(earlierDomainIdentifier);
    migrateEarlierSettings(*store, earlier.get());
    EXPECT_TRUE(store->boolForKey(migrationFlagKey()));
    EXPECT_EQ(store->stringForKey(ScheduleKeys::legacyMode), "fruit");
    EXPECT_EQ(store->object(ScheduleKeys::legacyDueAt)->typeId(), QMetaType::QDateTime);
    EXPECT_EQ(store->doubleForKey(ScheduleKeys::legacyRepeatSeconds), 5400);
    EXPECT_EQ(store->integerForKey(ScheduleKeys::menuOpenCount), 3) << "the current value is kept";
    EXPECT_FALSE(store->object(QStringLiteral("unrelated")).has_value());
    {
        const QSettings onDisk(QSettingsStore::standardPath(), QSettings::IniFormat);
        EXPECT_EQ(onDisk.value(ScheduleKeys::legacyMode).toString(), "fruit") << "copied keys reach the disk at once";
        EXPECT_TRUE(onDisk.value(migrationFlagKey()).toBool());
    }

    const ScheduleState state = load();
    EXPECT_EQ(state.plans[fruit], (ReminderPlan{true, 90, now + 600}));

    // Once the flag is set a changed earlier domain is not copied again.
    store->remove(ScheduleKeys::legacyMode);
    earlier->setObject(ScheduleKeys::legacyMode, QStringLiteral("stretch"));
    earlier->sync();
    migrateEarlierSettings(*store, earlier.get());
    EXPECT_FALSE(store->object(ScheduleKeys::legacyMode).has_value());
}

TEST_F(Migration, AnUnopenableEarlierDomainIsRetriedNextTime) {
    ASSERT_TRUE(QDir().mkpath(QSettingsStore::domainPath(earlierDomainIdentifier)));
    auto earlier = QSettingsStore::openDomain(earlierDomainIdentifier);
    EXPECT_EQ(earlier, nullptr) << "a directory where the file should be cannot be opened";
    migrateEarlierSettings(*store, earlier.get());
    EXPECT_FALSE(store->object(migrationFlagKey()).has_value());

    ASSERT_TRUE(QDir().rmdir(QSettingsStore::domainPath(earlierDomainIdentifier)));
    earlier = QSettingsStore::openDomain(earlierDomainIdentifier);
    ASSERT_TRUE(earlier);
    migrateEarlierSettings(*store, earlier.get());
    EXPECT_TRUE(store->boolForKey(migrationFlagKey()));
}

TEST_F(Migration, AStoredFlagThatIsNotTrueStillMigrates) {
    put(migrationFlagKey(), QStringLiteral("no"));
    auto earlier = earlierStore();
    earlier->setObject(ScheduleKeys::legacyMode, QStringLiteral("water"));
    earlier->sync();
    migrateEarlierSettings(*store, earlier.get());
    EXPECT_TRUE(store->boolForKey(migrationFlagKey()));
    EXPECT_EQ(store->stringForKey(ScheduleKeys::legacyMode), "water");
}

struct ConversionCase {
    const char *name;
    QVariant stored;
    bool asBool;
    double asDouble;
};

class StoreConversions : public StorageTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(StoreConversions, BooleansAndNumbersReadBackFromText) {
    put(QStringLiteral("k"), GetParam().stored);
    EXPECT_EQ(store->boolForKey(QStringLiteral("k")), GetParam().asBool);
    EXPECT_DOUBLE_EQ(store->doubleForKey(QStringLiteral("k")), GetParam().asDouble);
    EXPECT_FALSE(store->boolForKey(QStringLiteral("missing")));
    EXPECT_EQ(store->doubleForKey(QStringLiteral("missing")), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, StoreConversions,
                         ::testing::Values(ConversionCase{"true", QVariant(true), true, 1},
                                           ConversionCase{"false", QVariant(false), false, 0},
                                           ConversionCase{"number", QVariant(1800), true, 1800},
                                           ConversionCase{"fraction", QVariant(2.5), true, 2.5},
                                           ConversionCase{"zero", QVariant(0), false, 0},
                                           ConversionCase{"word", QVariant(QStringLiteral("often")), false, 0},
                                           ConversionCase{"bytes", QVariant(QByteArray("1")), false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
