#pragma once

#include "history/HistoryRecorder.h"
#include "packages/ActionPackageManifest.h"
#include "packages/PackageInstall.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/ErrorAlert.h"
#include "platform/LoginItem.h"
#include "platform/PlanWindowHost.h"
#include "platform/Presence.h"
#include "platform/SceneHost.h"
#include "platform/SettingsStore.h"
#include "platform/StatusTray.h"
#include "platform/Timers.h"
#include "platform/UrlOpener.h"
#include "presentation/Scene.h"
#include "schedule/PresenceHold.h"
#include "schedule/ScheduleRecords.h"
#include "schedule/Scheduler.h"
#include "shell/StatusMenu.h"

#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class ImportFlow;
class LibraryWatch;

// The platform pieces the controller reaches the desktop through.
struct PlatformServices {
    SettingsStore *defaults = nullptr;
    // The earlier edition's defaults domain, or nothing when it cannot be opened.
    std::function<std::unique_ptr<SettingsStore>()> openEarlierDomain;
    const Clock *clock = nullptr;
    Timers *timers = nullptr;
    SceneHost *scenes = nullptr;
    ApplicationHost *application = nullptr;
    // The status item and its menu; without one the menu operations do nothing.
    StatusTray *tray = nullptr;
    LoginItem *loginItem = nullptr;
    UrlOpener *urls = nullptr;
    ErrorAlert *alerts = nullptr;
    PlanWindowHost *planWindow = nullptr;
    DirectoryChooser *directoryChooser = nullptr;
    // The import's outcome: a success or a package error.
    Alerts *importAlerts = nullptr;
    ProgressIndicator *progress = nullptr;
    // The background install; empty for the real one (tests slow it down or hold it).
    std::function<QFuture<InstallResult>(const QString &source, const QString &library)> installPackage;
    // Starts making the quicker playback copies of packages another program installed into the library (an import
    // makes its own); empty: none are made until the next start.
    std::function<void(const QList<ActionID> &actions)> preparePlaybackCopies;
    QString libraryFolder;
    QStringList arguments;
    // Away, locked or busy; without one the user is never away and nothing is held.
    Presence *presence = nullptr;
    // Where every reminder's outcome is kept; without one nothing is recorded.
    HistoryStore *history = nullptr;
};

// Owns the run-time state; the behaviour lives in the folders named for it.
class AppDelegate final : public SchedulerHost {
public:
    explicit AppDelegate(PlatformServices services);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Every change is saved when it is made; nothing is left to write here.
    void applicationWillTerminate();
    bool hasLaunchArgument(const QString &launchSwitch) const;
    // The switches of this start, or of a later start handed to this running instance.
    void handleLaunchArguments(const QStringList &arguments);
    // A later start handed its switches over: without any, it asks for the plan editor.
    void handleLaterStart(const QStringList &arguments);
    // Shown above the editor's rows in the process of the very first start.
    QString planGuidance;

    // Run-time state.
    ManifestTable manifests;
    ScheduleState schedule;
    SceneState scene;
    StatusMenu statusMenu;
    bool timerRunning = false;
    QuietSettings quiet;
    HoldReason hold = HoldReason::none;
    HistoryRecorder history;

    // Installed packages and the ordered action list.
    void loadInstalledActions();

    // Scheduling.
    void tick();
    void togglePause();
    bool applyPlanEdit(const ActionID &mode, bool enabled, qint64 intervalMinutes);
    void scheduleOneTimeReminder(const ActionID &mode, double seconds);
    void scheduleAction(const QVariant &representedObject);
    void scheduleWaterOneMinute();
    void clearTemporaryReminders();
    // "Later": the reminder on screen closes and comes back as a one-time reminder.
    void putOffReminder();
    void reminderDue(const ScheduledEntry &entry) override;

    // Holding reminders while the user is away or busy.
    void updateHold();
    void toggleHoldWhileBusy();
    void toggleHoldWhileAway();

    // Scenes.
    // How far ahead of a reminder its display panels are readied.
    static constexpr double panelLeadSeconds = 3.0;
    void prepareUpcomingScene();
    void showScene(const ActionID &action) override;
    void closeCurrentScene() override;
    bool sceneOnScreen() const override { return !scene.panels.empty(); }

    // Persistence and the tray.
    void saveScheduleState() override;
    void refreshCountdown() override;
    void refreshMenu() override;
    void rebuildActionMenus();
    // The menu opens: counted under "interest.menuOpenCount", then refreshed.
    void menuWillOpen();
    void previewMenuWillOpen();
    void menuDidClose();

    // Menu commands.
    void previewAction(const QVariant &representedObject);
    void toggleVisibility(const QVariant &representedObject);
    void toggleLoginItem();
    void requestCustomization();
    void quit();

    // The plan editor and the import flow.
    void openReminderPlans();
    void importActionPackage();
    void refreshPlanWindow();

    void finishImport(const ActionID &action);
    // Another program installed or removed packages: the same steps as finishImport, no alert.
    void libraryChanged();
    int importsRunning() const;

    Instant now() const { return services.clock->now(); }
    const PlatformServices &platform() const { return services; }

private:
    // Hands what the catch-up dropped to the history.
    void recordMissed(MissReason reason);
    void refreshFixedItems();
    CountdownFigures shownFigures(Instant instant) const;
    void loadQuietSettings();
    void storeQuietSettings();
    void runSmoke();
    void buildStatusItem();
    void previewAfterLaunch(const ActionID &action);
    void openFirstStartGuide();

    PlatformServices services;
    std::unique_ptr<ImportFlow> importFlow;
    std::unique_ptr<LibraryWatch> libraryWatch;
    // Closures handed to views and timers check this instead of holding the controller.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
