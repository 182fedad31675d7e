/*
 * Sorts reminder records into seven calendar days and puts the counts into localized words.
 * summarizeWeek() first lays out the days with their listed actions at zero, then adds each record
 * to the day recordDay() gives it. Shown and missed reminders are counted apart, and a day's
 * totals are summed from those counts on demand. The text functions read only the finished
 * summaries and take their wording from localization keys.
 */
#include "history/WeekSummary.h"

#include "catalogue/Localization.h"

#include <QLocale>

#include <algorithm>

namespace {

// The first valid moment of the date, which is not 00:00 where a clock change skips midnight.
QDateTime startOfDay(QDate date, const QTimeZone &zone) {
    return date.startOfDay(zone);
}

// The key is built from the stored name, for example "history.missed.away", so changing a name in
// the table also changes the text that is looked up.
QString missedKey(MissReason reason) {
    return QStringLiteral("history.missed.") + missReasonName(reason);
}

QString joined(const QStringList &parts) {
    return parts.join(localizedText(QStringLiteral("history.listSeparator")));
}

// QMap iterates by key, so the reasons come in the order of the enumeration, whatever order the
// records had.
QString missedWords(const DaySummary &day) {
    QStringList parts;
    for (auto it = day.missed.constBegin(); it != day.missed.constEnd(); ++it) {
        parts << localizedText(missedKey(it.key()), {it.value()});
    }
    return joined(parts);
}

QString withMissed(const QString &counts, const DaySummary &day) {
    if (day.missed.isEmpty()) {
        return counts;
    }
    return localizedText(QStringLiteral("history.withMissed"), {counts, missedWords(day)});
}

QString dateText(QDate date) {
    return QLocale().toString(date, localizedText(QStringLiteral("history.dateFormat")));
}

} // namespace

int DaySummary::shown() const {
    int total = 0;
    for (const ActionDay &action : actions) {
        total += action.shown;
    }
    return total;
}

int DaySummary::missedTotal() const {
    int total = 0;
    for (int count : missed) {
        total += count;
    }
    return total;
}

// Shown and missed add up: a day with 5 shown and 2 missed counts 7. The result is 0 for a week
// with nothing recorded, which matters to a caller that divides by it.
int WeekSummary::largestDay() const {
    int largest = 0;
    for (const DaySummary &day : days) {
        largest = std::max(largest, day.shown() + day.missedTotal());
    }
    return largest;
}

// A reminder due at 23:58 but held until 00:03 belongs to the day it appeared. The instant is
// converted to the zone before the date is taken, since the same instant can fall on different
// dates in two zones.
QDate recordDay(const ReminderRecord &record, const QTimeZone &zone) {
    return dateTimeFromInstant(record.shownAt.value_or(record.dueAt)).toTimeZone(zone).date();
}

// The end is exclusive: for 4 January the range runs from the start of 29 December to the start of
// 5 January. Counting calendar days, not 7 × 86400 seconds, keeps it right in a week with a clock
// change.
std::pair<Instant, Instant> weekBounds(QDate lastDay, const QTimeZone &zone) {
    return {instantFromDateTime(startOfDay(lastDay.addDays(-6), zone)),
            instantFromDateTime(startOfDay(lastDay.addDays(1), zone))};
}

WeekSummary summarizeWeek(const QList<ReminderRecord> &records, QDate lastDay, const QTimeZone &zone,
                          const QList<ActionID> &actions, const QHash<ActionID, QString> &titles) {
    WeekSummary week;
    const QDate first = lastDay.addDays(-6);
    // The position in week.days equals the days since first; the loop below relies on this to find
    // a record's day by index.
    for (int i = 0; i < 7; ++i) {
        DaySummary day;
        day.date = first.addDays(i);
        for (const ActionID &action : actions) {
            day.actions << ActionDay{action, titles.value(action, builtInTitle(action))};
        }
        week.days << day;
    }
    for (const ReminderRecord &record : records) {
        const qint64 index = first.daysTo(recordDay(record, zone));
        // A record due late on lastDay but shown after midnight gets index 7 and is left out.
        if (index < 0 || index > 6) {
            continue;
        }
        DaySummary &day = week.days[index];
        auto found = std::find_if(day.actions.begin(), day.actions.end(),
                                  [&](const ActionDay &entry) { return entry.action == record.action; });
        if (found == day.actions.end()) {
            // An action no longer listed: it keeps the title it had.
            day.actions << ActionDay{record.action, titles.value(record.action, record.title)};
            // Appending may move the list's storage and invalidates found, so it is taken again
            // from the new last element.
            found = day.actions.end() - 1;
        }
        // A missed reminder never reached the screen, so it skips the shown, taken and later
        // counts.
        if (record.ending == ReminderEnding::missed) {
            ++found->missed;
            // A missing reason counts as notRunning, so the day's total by reason still equals the
            // sum of its actions' missed counts.
            ++day.missed[record.missReason.value_or(MissReason::notRunning)];
            continue;
        }
        ++found->shown;
        // A reminder still on screen has no ending: it counts as shown, but neither as taken nor
        // as later.
        if (record.ending && isBreakTaken(*record.ending)) {
            ++found->taken;
        }
        if (record.ending == ReminderEnding::later) {
            ++found->later;
        }
    }
    return week;
}

// Actions with a count of 0 are listed too; the "nothing" text appears only when the day has no
// actions at all. The later count is part of shown: 4 with 1 later means four shown, not five.
QString todayLine(const DaySummary &day) {
    QStringList parts;
    for (const ActionDay &action : day.actions) {
        parts << (action.later > 0
                      ? localizedText(QStringLiteral("history.countLater"), {action.title, action.shown, action.later})
                      : localizedText(QStringLiteral("history.count"), {action.title, action.shown}));
    }
    const QString counts = parts.isEmpty() ? localizedText(QStringLiteral("history.nothing")) : joined(parts);
    return localizedText(QStringLiteral("history.today"), {withMissed(counts, day)});
}

QString dayText(const DaySummary &day) {
    QStringList parts;
    for (const ActionDay &action : day.actions) {
        // Unlike todayLine(), actions without a shown or missed reminder are left out, so a day
        // where all are zero reads as "nothing".
        if (action.shown == 0 && action.missed == 0) {
            continue;
        }
        parts << localizedText(QStringLiteral("history.dayAction"),
                               {action.title, action.shown, action.taken, action.later, action.missed});
    }
    const QString counts = parts.isEmpty() ? localizedText(QStringLiteral("history.nothing")) : joined(parts);
    return localizedText(QStringLiteral("history.day"), {dateText(day.date), withMissed(counts, day)});
}

QString weekRangeText(const WeekSummary &week) {
    // first() and last() must not be called on an empty list, which a default-made WeekSummary
    // has.
    if (week.days.isEmpty()) {
        return {};
    }
    return localizedText(QStringLiteral("history.weekRange"),
                         {dateText(week.days.first().date), dateText(week.days.last().date)});
}
