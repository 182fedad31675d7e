#include "schedule/ScheduleStorage.h"

#include "schedule/Scheduler.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

QString migrationFlagKey() {
    return QStringLiteral("migration.") + earlierDomainIdentifier + QStringLiteral(".v1");
}

namespace {

// One value as Qt encodes it (numbers, escapes), without the array around it.
QByteArray jsonValue(const QJsonValue &value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// QJsonObject sorts its keys; the stored records keep their fields in the documented order.
class OrderedObject {
public:
    OrderedObject &add(const QString &key, const QJsonValue &value) { return addEncoded(key, jsonValue(value)); }
    OrderedObject &addEncoded(const QString &key, const QByteArray &encoded) {
        text += (text.size() > 1 ? "," : "") + jsonValue(key) + ':' + encoded;
        return *this;
    }
    QByteArray encoded() const { return text + '}'; }

private:
    QByteArray text = "{";
};

QByteArray encodePlan(const ReminderPlan &plan) {
    OrderedObject object;
    object.add(QStringLiteral("enabled"), plan.enabled).add(QStringLiteral("intervalMinutes"), plan.intervalMinutes);
    if (plan.dueAt) {
        object.add(QStringLiteral("dueAt"), *plan.dueAt);
    }
    return object.encoded();
}

QByteArray compactArray(const QList<QByteArray> &objects) { return '[' + objects.join(',') + ']'; }

std::optional<qint64> readInteger(const QJsonValue &value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.007199254740992e15) {
        return std::nullopt;
    }
    return qint64(number);
}

std::optional<ActionID> readMode(const QJsonValue &value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    return ActionID::fromRawValue(value.toString());
}

// Missing and null both mean absent; any other non-matching type is unreadable.
template <typename T, typename Read>
bool readOptional(const QJsonObject &object, const QString &key, std::optional<T> &out, Read read) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    auto parsed = read(value);
    if (!parsed) {
        return false;
    }
    out = *parsed;
    return true;
}

std::optional<double> readNumber(const QJsonValue &value) {
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<bool> readBool(const QJsonValue &value) {
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<ReminderPlan> decodePlan(const QJsonValue &value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto enabled = readBool(object.value(QStringLiteral("enabled")));
    const auto interval = readInteger(object.value(QStringLiteral("intervalMinutes")));
    if (!enabled || !interval) {
        return std::nullopt;
    }
    ReminderPlan plan{*enabled, *interval, std::nullopt};
    if (!readOptional(object, QStringLiteral("dueAt"), plan.dueAt, readNumber)) {
        return std::nullopt;
    }
    return plan;
}

std::optional<QJsonArray> readArray(const QByteArray &data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    return document.array();
}

} // namespace

QByteArray encodeSavedPlans(const QList<SavedReminderPlan> &records) {
    QList<QByteArray> objects;
    for (const SavedReminderPlan &record : records) {
        objects << OrderedObject()
                       .add(QStringLiteral("mode"), record.mode.rawValue())
                       .addEncoded(QStringLiteral("plan"), encodePlan(record.plan))
                       .add(QStringLiteral("hidden"), record.hidden.value_or(false))
                       .encoded();
    }
    return compactArray(objects);
}

QByteArray encodeOneTimeReminders(const QList<OneTimeReminder> &reminders) {
    QList<QByteArray> objects;
    for (const OneTimeReminder &reminder : reminders) {
        objects << OrderedObject()
                       .add(QStringLiteral("id"), uuidText(reminder.id, true))
                       .add(QStringLiteral("mode"), reminder.mode.rawValue())
                       .add(QStringLiteral("dueAt"), reminder.dueAt)
                       .encoded();
    }
    return compactArray(objects);
}

std::optional<QList<SavedReminderPlan>> decodeSavedPlans(const QByteArray &data) {
    const auto array = readArray(data);
    if (!array) {
        return std::nullopt;
    }
    QList<SavedReminderPlan> records;
    for (const QJsonValue value : *array) {
        if (!value.isObject()) {
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        const auto mode = readMode(object.value(QStringLiteral("mode")));
        const auto plan = decodePlan(object.value(QStringLiteral("plan")));
        if (!mode || !plan) {
            return std::nullopt;
        }
        SavedReminderPlan record{*mode, *plan, std::nullopt};
        if (!readOptional(object, QStringLiteral("hidden"), record.hidden, readBool)) {
            return std::nullopt;
        }
        records << record;
    }
    return records;
}

std::optional<QList<OneTimeReminder>> decodeOneTimeReminders(const QByteArray &data) {
    const auto array = readArray(data);
    if (!array) {
        return std::nullopt;
    }
    QList<OneTimeReminder> reminders;
    for (const QJsonValue value : *array) {
        if (!value.isObject()) {
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        const QJsonValue idValue = object.value(QStringLiteral("id"));
        const auto id = idValue.isString() ? parseHyphenatedUuid(idValue.toString()) : std::nullopt;
        const auto mode = readMode(object.value(QStringLiteral("mode")));
        const auto dueAt = readNumber(object.value(QStringLiteral("dueAt")));
        if (!id || !mode || !dueAt) {
            return std::nullopt;
        }
        reminders << OneTimeReminder{*id, *mode, *dueAt};
    }
    return reminders;
}

bool isFirstStart(const SettingsStore &store) {
    for (const QString &key : {ScheduleKeys::plans, ScheduleKeys::oneTime, ScheduleKeys::paused,
                               ScheduleKeys::legacyMode, ScheduleKeys::legacyDueAt, ScheduleKeys::menuOpenCount}) {
        if (store.object(key)) {
            return false;
        }
    }
    return true;
}

void migrateEarlierSettings(SettingsStore &standard, const SettingsStore *earlier) {
    if (standard.boolForKey(migrationFlagKey())) {
        return;
    }
    if (!earlier) {
        return;
    }
    const QString keys[] = {ScheduleKeys::legacyRepeatSeconds, ScheduleKeys::legacyDueAt,
                            ScheduleKeys::legacyMode, ScheduleKeys::menuOpenCount};
    bool copied = false;
    for (const QString &key : keys) {
        if (standard.object(key)) {
            continue;
        }
        if (const auto value = earlier->object(key)) {
            standard.setObject(key, *value);
            copied = true;
        }
    }
    standard.setBool(migrationFlagKey(), true);
    // With nothing copied the flag goes to disk with the schedule that start-up saves next, which
    // keeps a write out of the way of the tray icon; a second migration after a crash copies nothing.
    if (copied) {
        standard.sync();
    }
}

namespace {

void convertLegacy(ScheduleState &state, const SettingsStore &store) {
    const auto modeText = store.stringForKey(ScheduleKeys::legacyMode);
    if (!modeText) {
        return;
    }
    const auto mode = ActionID::fromRawValue(*modeText);
    if (!mode) {
        return;
    }
    const auto due = store.object(ScheduleKeys::legacyDueAt);
    if (!due || due->typeId() != QMetaType::QDateTime || !due->toDateTime().isValid()) {
        return;
    }
    const Instant dueAt = instantFromDateTime(due->toDateTime());
    const double minutes = std::trunc(store.doubleForKey(ScheduleKeys::legacyRepeatSeconds) / 60.0);
    const bool fits = std::isfinite(minutes) && minutes >= -9.2e18 && minutes <= 9.2e18;
    if (fits && isAllowedInterval(qint64(minutes))) {
        state.plans[*mode] = ReminderPlan{true, qint64(minutes), dueAt};
    } else {
        state.oneTimeReminders = {OneTimeReminder{QUuid::createUuid(), *mode, dueAt}};
    }
}

} // namespace

void loadScheduleState(ScheduleState &state, const SettingsStore &store, Instant now) {
    state.plans.clear();
    state.hiddenModes.clear();
    state.oneTimeReminders.clear();
    state.lastShownAt.reset();
    state.isPaused = false;
    for (const ActionID &mode : state.modes) {
        state.plans.insert(mode, defaultPlan(mode));
    }

    const auto plansData = store.dataForKey(ScheduleKeys::plans);
    const auto saved = plansData ? decodeSavedPlans(*plansData) : std::nullopt;
    if (saved) {
        for (const SavedReminderPlan &record : *saved) {
            if (!state.modes.contains(record.mode) || !isAllowedInterval(record.plan.intervalMinutes)) {
                continue;
            }
            if (record.hidden.value_or(false)) {
                state.hiddenModes.insert(record.mode);
            }
            state.plans[record.mode] = record.plan;
        }
        if (const auto data = store.dataForKey(ScheduleKeys::oneTime)) {
            if (const auto reminders = decodeOneTimeReminders(*data)) {
                for (const OneTimeReminder &reminder : *reminders) {
                    if (state.modes.contains(reminder.mode)) {
                        state.oneTimeReminders << reminder;
                    }
                }
            }
        }
        const auto last = store.object(ScheduleKeys::lastShownAt);
        if (last && last->typeId() == QMetaType::QDateTime && last->toDateTime().isValid()) {
            state.lastShownAt = instantFromDateTime(last->toDateTime());
        }
        state.isPaused = store.boolForKey(ScheduleKeys::paused);
    } else {
        convertLegacy(state, store);
    }

    for (const ActionID &mode : state.modes) {
        if (state.hiddenModes.contains(mode) && state.plans.contains(mode)) {
            ReminderPlan &plan = state.plans[mode];
            plan.enabled = false;
            plan.dueAt.reset();
        }
    }
    state.oneTimeReminders.removeIf(
        [&](const OneTimeReminder &reminder) { return state.hiddenModes.contains(reminder.mode); });

    normalizeSchedule(state, now);
    spaceReminders(state, now);
}

void saveScheduleState(const ScheduleState &state, SettingsStore &store) {
    QList<SavedReminderPlan> records;
    for (const ActionID &mode : state.modes) {
        const auto plan = state.plans.constFind(mode);
        if (plan != state.plans.constEnd()) {
            records << SavedReminderPlan{mode, plan.value(), state.hiddenModes.contains(mode)};
        }
    }
    store.setObject(ScheduleKeys::plans, encodeSavedPlans(records));
    store.setObject(ScheduleKeys::oneTime, encodeOneTimeReminders(state.oneTimeReminders));
    if (state.lastShownAt) {
        store.setObject(ScheduleKeys::lastShownAt, dateTimeFromInstant(*state.lastShownAt));
    } else {
        store.remove(ScheduleKeys::lastShownAt);
    }
    store.setBool(ScheduleKeys::paused, state.isPaused);
    store.sync();
}
