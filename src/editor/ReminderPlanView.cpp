#include "editor/ReminderPlanView.h"

#include "catalogue/Localization.h"

#include <algorithm>

namespace {

constexpr qint64 unplannedInterval = 30;

} // namespace

QList<qint64> planIntervals() { return {15, 25, 30, 45, 60, 90, 120, 180, 240}; }

QList<qint64> intervalOptions(qint64 selection, const QList<qint64> &intervals) {
    QList<qint64> options = intervals;
    options << selection;
    std::sort(options.begin(), options.end());
    options.erase(std::unique(options.begin(), options.end()), options.end());
    return options;
}

QString intervalLabel(qint64 minutes) {
    if (minutes == 60) {
        return localizedText(QStringLiteral("plan.everyHour"));
    }
    if (minutes % 60 != 0) {
        return localizedText(QStringLiteral("plan.everyMinutes"), {minutes});
    }
    return localizedText(QStringLiteral("plan.everyHours"), {minutes / 60});
}

QString ReminderPlanView::title(const ActionID &mode) const {
    const auto found = titles.constFind(mode);
    return found != titles.constEnd() ? found.value() : builtInTitle(mode);
}

bool ReminderPlanView::isEnabled(const ActionID &mode) const {
    const auto plan = plans.constFind(mode);
    return plan != plans.constEnd() && plan->enabled;
}

qint64 ReminderPlanView::selectedInterval(const ActionID &mode) const {
    const auto plan = plans.constFind(mode);
    return plan != plans.constEnd() ? plan->intervalMinutes : unplannedInterval;
}

QList<qint64> ReminderPlanView::options(const ActionID &mode) const {
    return intervalOptions(selectedInterval(mode), intervals);
}

bool ReminderPlanView::setEnabled(const ActionID &mode, bool enabled) {
    const auto plan = plans.constFind(mode);
    if (plan == plans.constEnd()) {
        return false;
    }
    ReminderPlan candidate = plan.value();
    candidate.enabled = enabled;
    return apply(mode, candidate);
}

bool ReminderPlanView::pickInterval(const ActionID &mode, qint64 minutes) {
    const auto plan = plans.constFind(mode);
    if (plan == plans.constEnd()) {
        return false;
    }
    ReminderPlan candidate = plan.value();
    candidate.intervalMinutes = minutes;
    return apply(mode, candidate);
}

bool ReminderPlanView::apply(const ActionID &mode, const ReminderPlan &candidate) {
    if (!update || !update(mode, candidate.enabled, candidate.intervalMinutes)) {
        return false;
    }
    plans[mode] = candidate;
    return true;
}

ReminderPlanView makeReminderPlanView(const ScheduleState &state, const ManifestTable &manifests,
                                      ReminderPlanView::Update update) {
    ReminderPlanView view;
    view.plans = state.plans;
    view.modes = visibleModes(state);
    for (const ActionID &mode : view.modes) {
        view.titles.insert(mode, actionTitle(mode, manifests));
    }
    view.update = std::move(update);
    return view;
}
