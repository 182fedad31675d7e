/*
 * Runs package installs through injected services and reports their outcomes as alerts. install
 * records an id in pending, may schedule a delayed progress indicator and starts the work;
 * finished then removes the id, updates the controller and queues an alert. Installs may overlap,
 * so they share the pending set, the progress flag and the alert queue. The alive token tells late
 * callbacks that the object is gone.
 */
#include "packages/ImportFlow.h"

#include "catalogue/Localization.h"
#include "platform/Log.h"

ImportFlow::ImportFlow(Services flowServices) : services(std::move(flowServices)) {}

ImportFlow::~ImportFlow() {
    *alive = false;
}

void ImportFlow::importActionPackage() {
    const auto location = services.chooser->chooseDirectory(localizedText(QStringLiteral("package.select")));
    if (!location || location->isEmpty()) {
        return;
    }
    install(*location);
}

void ImportFlow::install(const QString &location) {
    const int id = nextID++;
    pending.insert(id);
    // The timer callback can outlive this object, so it tests the token before it touches any
    // member.
    std::weak_ptr<bool> weak = alive;
    if (services.progress && services.timers) {
        services.timers->runAfter(progressDelay, [this, weak, id] {
            if (auto token = weak.lock(); token && *token && pending.contains(id) && !progressShown) {
                progressShown = true;
                services.progress->showProgress(localizedText(QStringLiteral("package.installing")));
            }
        });
    }
    // The continuation is queued to this object's (the main) thread, and dropped with it.
    services.install(location, services.libraryFolder).then(this, [this, id](const InstallResult &result) {
        finished(id, result);
    });
}

void ImportFlow::finished(int id, const InstallResult &result) {
    pending.remove(id);
    // With overlapping installs the indicator stays until the last one ends.
    if (pending.isEmpty() && progressShown) {
        progressShown = false;
        services.progress->hideProgress();
    }
    if (!result) {
        logLine(QStringLiteral("Restova could not import a package: ") + result.error().description());
        queuedAlerts << Outcome{Alerts::Style::warning, result.error().description(), result.error().facts()};
    } else {
        const ActionID action = result.value();
        services.finishImport(action);
        QString informative = localizedText(QStringLiteral("package.preview"));
        if (const QString note = services.note ? services.note(action) : QString(); !note.isEmpty()) {
            informative += QLatin1Char('\n') + note;
        }
        queuedAlerts << Outcome{Alerts::Style::informational,
                                localizedText(QStringLiteral("package.imported"), {services.title(action)}),
                                informative};
    }
    showQueuedAlerts();
}

void ImportFlow::showQueuedAlerts() {
    // An install that ends while an alert is open waits for it; alerts never stack.
    if (alertOpen) {
        return;
    }
    alertOpen = true;
    std::weak_ptr<bool> weak = alive;
    while (!queuedAlerts.isEmpty()) {
        const Outcome outcome = queuedAlerts.takeFirst();
        services.alerts->showAlert(outcome.style, outcome.message, outcome.informativeText);
        // The object may have been destroyed while the alert was open, so no member, not even
        // alertOpen, is touched before this check. Outcomes queued meanwhile are picked up by the
        // loop.
        if (auto token = weak.lock(); !token || !*token) {
            return;
        }
    }
    alertOpen = false;
}
