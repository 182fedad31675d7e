#pragma once

#include "packages/PackageInstall.h"
#include "platform/Dialogs.h"
#include "platform/Timers.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>

// Picks a package directory, installs it off the main thread and reports the outcome. The
// controller's state is touched only by finishImport, on the main thread.
class ImportFlow final : public QObject {
public:
    struct Services {
        DirectoryChooser *chooser = nullptr;
        Alerts *alerts = nullptr;
        ProgressIndicator *progress = nullptr;
        Timers *timers = nullptr;
        QString libraryFolder;
        // Runs the install on another thread; the real one unless a test replaces it.
        std::function<QFuture<InstallResult>(const QString &source, const QString &library)> install =
            installPackageInBackground;
        // Updates the controller after a successful install and names the action for the alert.
        std::function<void(const ActionID &)> finishImport;
        std::function<QString(const ActionID &)> title;
        // A line for the success alert about how the installed action will be shown; may be empty.
        std::function<QString(const ActionID &)> note;
    };

    // Imports running this long show the progress indicator.
    static constexpr double progressDelay = 0.5;

    explicit ImportFlow(Services services);
    ~ImportFlow() override;

    // Asks for a directory and starts its install; returns at once.
    void importActionPackage();
    void install(const QString &location);
    int running() const { return int(pending.size()); }

private:
    struct Outcome {
        Alerts::Style style;
        QString message;
        QString informativeText;
    };

    void finished(int id, const InstallResult &result);
    void showQueuedAlerts();

    Services services;
    QSet<int> pending;
    int nextID = 0;
    bool progressShown = false;
    QList<Outcome> queuedAlerts;
    bool alertOpen = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
