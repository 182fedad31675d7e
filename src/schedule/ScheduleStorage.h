#pragma once

#include "platform/SettingsStore.h"
#include "schedule/ScheduleRecords.h"

#include <QByteArray>

namespace ScheduleKeys {
inline const QString plans = QStringLiteral("schedule.plans.v2");
inline const QString oneTime = QStringLiteral("schedule.oneTime.v2");
inline const QString lastShownAt = QStringLiteral("schedule.lastShownAt.v2");
inline const QString paused = QStringLiteral("schedule.paused.v2");
inline const QString legacyMode = QStringLiteral("schedule.mode");
inline const QString legacyDueAt = QStringLiteral("schedule.dueAt");
inline const QString legacyRepeatSeconds = QStringLiteral("schedule.repeatSeconds");
inline const QString menuOpenCount = QStringLiteral("interest.menuOpenCount");
} // namespace ScheduleKeys

// The reverse-DNS identifier of the earlier edition's defaults domain.
inline const QString earlierDomainIdentifier = QStringLiteral("com.velmora.restova");
QString migrationFlagKey();

// Compact UTF-8 JSON, fields in their documented order.
QByteArray encodeSavedPlans(const QList<SavedReminderPlan> &records);
QByteArray encodeOneTimeReminders(const QList<OneTimeReminder> &reminders);
// One unreadable record makes the whole array unreadable.
std::optional<QList<SavedReminderPlan>> decodeSavedPlans(const QByteArray &data);
std::optional<QList<OneTimeReminder>> decodeOneTimeReminders(const QByteArray &data);

// Copies the earlier edition's keys once; earlier is null when it cannot be opened.
void migrateEarlierSettings(SettingsStore &standard, const SettingsStore *earlier);

// True when nothing of a schedule is stored, nor was copied from the earlier edition: a new user.
bool isFirstStart(const SettingsStore &store);

// Fills the state from the store and runs the catch-up and spacing passes at now.
// The caller saves and refreshes the countdown afterwards.
void loadScheduleState(ScheduleState &state, const SettingsStore &store, Instant now);
void saveScheduleState(const ScheduleState &state, SettingsStore &store);
