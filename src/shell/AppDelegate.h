#pragma once

#include "packages/ActionPackageManifest.h"
#include "platform/Clock.h"
#include "platform/SceneHost.h"
#include "platform/SettingsStore.h"
#include "platform/Timers.h"
#include "presentation/Scene.h"
#include "schedule/ScheduleRecords.h"
#include "schedule/Scheduler.h"

#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

// The platform pieces the controller reaches the desktop through.
struct PlatformServices {
    SettingsStore *defaults = nullptr;
    // The earlier edition's defaults domain, or nothing when it cannot be opened.
    std::function<std::unique_ptr<SettingsStore>()> openEarlierDomain;
    const Clock *clock = nullptr;
    Timers *timers = nullptr;
    SceneHost *scenes = nullptr;
    ApplicationHost *application = nullptr;
    QString libraryFolder;
    QStringList arguments;
};

// Owns the run-time state; the behaviour lives in the folders named for it.
class AppDelegate final : public SchedulerHost {
public:
    explicit AppDelegate(PlatformServices services);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Every change is saved when it is made; nothing is left to write here.
    void applicationWillTerminate() {}
    bool hasLaunchArgument(const QString &launchSwitch) const;
    // The switches of this start, or of a later start handed to this running instance.
    void handleLaunchArguments(const QStringList &arguments);

    // Run-time state.
    ManifestTable manifests;
    ScheduleState schedule;
    SceneState scene;
    bool timerRunning = false;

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

    // Scenes.
    void showScene(const ActionID &action) override;
    void closeCurrentScene() override;
    bool sceneOnScreen() const override { return !scene.panels.empty(); }

    // Persistence and the tray.
    void saveScheduleState() override;
    void refreshCountdown() override;
    void refreshMenu() override;
    void rebuildActionMenus();

    Instant now() const { return services.clock->now(); }
    const PlatformServices &platform() const { return services; }

private:
    void runSmoke();
    void previewAfterLaunch(const ActionID &action);

    PlatformServices services;
    // Closures handed to views and timers check this instead of holding the controller.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
