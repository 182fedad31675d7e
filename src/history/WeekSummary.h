#pragma once

#include "history/ReminderRecord.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QTimeZone>

// One action's reminders on one day.
struct ActionDay {
    ActionID action = ActionID::water();
    QString title;
    // Shown reminders, whatever their ending.
    int shown = 0;
    // Closed or confirmed: drawn solid.
    int taken = 0;
    int later = 0;
    int missed = 0;
    bool operator==(const ActionDay &) const = default;
};

struct DaySummary {
    QDate date;
    // In the order of the actions asked for, then any others the records name.
    QList<ActionDay> actions;
    QMap<MissReason, int> missed;
    int shown() const;
    int missedTotal() const;
};

// Seven days ending with lastDay, in the zone's calendar.
struct WeekSummary {
    QList<DaySummary> days;
    int largestDay() const;
};

// The day a record belongs to: when it was shown, or when it was due.
QDate recordDay(const ReminderRecord &record, const QTimeZone &zone);

// The instants that bound the seven days ending with lastDay.
std::pair<Instant, Instant> weekBounds(QDate lastDay, const QTimeZone &zone);

// actions: the ones every day lists, even with nothing recorded; titles: their current titles.
WeekSummary summarizeWeek(const QList<ReminderRecord> &records, QDate lastDay, const QTimeZone &zone,
                          const QList<ActionID> &actions, const QHash<ActionID, QString> &titles);

// "Today: water 4 (1 later), stretch 2, fruit 0 — 1 missed while away".
QString todayLine(const DaySummary &day);
// Every number a day's bar shows, in words, for a screen reader: "Mon 4 Jan: water 4 (3 taken, 1 later) …".
QString dayText(const DaySummary &day);
// "28 Dec – 3 Jan".
QString weekRangeText(const WeekSummary &week);
