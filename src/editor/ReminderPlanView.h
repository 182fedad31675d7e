#pragma once

#include "packages/ActionPackageManifest.h"
#include "schedule/ScheduleRecords.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// The interval choices every row offers, in minutes.
QList<qint64> planIntervals();

// The current selection among the intervals, without duplicates, ascending.
QList<qint64> intervalOptions(qint64 selection, const QList<qint64> &intervals);

// "plan.everyHour", "plan.everyMinutes" or "plan.everyHours" for the interval.
QString intervalLabel(qint64 minutes);

// The editor's content as values: one row per visible action. Edits go through update and
// are kept only when it accepts them, so a refused edit leaves the row as it was.
class ReminderPlanView {
public:
    using Update = std::function<bool(const ActionID &mode, bool enabled, qint64 intervalMinutes)>;

    QHash<ActionID, ReminderPlan> plans;
    QList<ActionID> modes;
    QHash<ActionID, QString> titles;
    Update update;
    QList<qint64> intervals = planIntervals();
    // One line above the rows for a new user; empty shows nothing.
    QString guidance;

    QString title(const ActionID &mode) const;
    bool isEnabled(const ActionID &mode) const;
    qint64 selectedInterval(const ActionID &mode) const;
    QList<qint64> options(const ActionID &mode) const;

    // True when the controller accepted the edit; the view-local plan then holds it.
    bool setEnabled(const ActionID &mode, bool enabled);
    bool pickInterval(const ActionID &mode, qint64 minutes);

private:
    bool apply(const ActionID &mode, const ReminderPlan &candidate);
};

// The view for the controller's state: visible actions in order, their titles, a copy of plans.
ReminderPlanView makeReminderPlanView(const ScheduleState &state, const ManifestTable &manifests,
                                      ReminderPlanView::Update update);
