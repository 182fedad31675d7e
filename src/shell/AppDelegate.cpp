#include "shell/AppDelegate.h"

#include "catalogue/Localization.h"
#include "packages/ActionLibrary.h"
#include "platform/Log.h"
#include "schedule/OneTimeReminders.h"
#include "schedule/ScheduleStorage.h"

AppDelegate::AppDelegate(PlatformServices platformServices) : services(std::move(platformServices)) {}

AppDelegate::~AppDelegate() { *alive = false; }

bool AppDelegate::hasLaunchArgument(const QString &launchSwitch) const {
    return services.arguments.contains(launchSwitch);
}

void AppDelegate::applicationDidFinishLaunching() {
    {
        std::unique_ptr<SettingsStore> earlier =
            services.openEarlierDomain ? services.openEarlierDomain() : nullptr;
        migrateEarlierSettings(*services.defaults, earlier.get());
    }
    services.application->setActivationPolicy(hasLaunchArgument(QStringLiteral("--icon-preview-dock"))
                                                  ? ApplicationHost::Policy::regular
                                                  : ApplicationHost::Policy::accessory);
    loadInstalledActions();
    loadScheduleState(schedule, *services.defaults, now());
    saveScheduleState();
    refreshCountdown();
    rebuildActionMenus();

    std::weak_ptr<bool> weak = alive;
    services.timers->startRepeating(tickPeriod, [this, weak] {
        if (auto token = weak.lock(); token && *token) {
            tick();
        }
    });
    timerRunning = true;
    refreshMenu();

    handleLaunchArguments(services.arguments);
}

void AppDelegate::handleLaunchArguments(const QStringList &arguments) {
    const auto has = [&arguments](const char *launchSwitch) {
        return arguments.contains(QLatin1String(launchSwitch));
    };
    if (has("--smoke")) {
        runSmoke();
    } else if (has("--preview-mask")) {
        previewAfterLaunch(ActionID::eyeMask());
    } else if (has("--preview-water")) {
        previewAfterLaunch(ActionID::water());
    } else if (has("--preview-fruit")) {
        previewAfterLaunch(ActionID::fruit());
    } else {
        // Starting the program again with nothing to do is how a user asks for its window.
        services.application->activate();
    }
}

void AppDelegate::previewAfterLaunch(const ActionID &action) {
    std::weak_ptr<bool> weak = alive;
    services.timers->runAfter(1.0, [this, weak, action] {
        if (auto token = weak.lock(); token && *token) {
            showScene(action);
        }
    });
}

void AppDelegate::runSmoke() {
    scheduleOneTimeReminder(ActionID::water(), smokeWaterSeconds);
    std::weak_ptr<bool> weak = alive;
    services.timers->runAfter(4.0, [this, weak] {
        if (auto token = weak.lock(); token && *token) {
            closeCurrentScene();
        }
    });
    services.timers->runAfter(5.0, [this, weak] {
        if (auto token = weak.lock(); token && *token) {
            services.application->terminate();
        }
    });
}

void AppDelegate::loadInstalledActions() {
    manifests = installedManifests(services.libraryFolder);
    schedule.modes = orderedModes(manifests);
}

void AppDelegate::saveScheduleState() { ::saveScheduleState(schedule, *services.defaults); }

// The tray fills these in; until then there is nothing on screen to refresh.
void AppDelegate::refreshCountdown() {}
void AppDelegate::refreshMenu() { refreshCountdown(); }
void AppDelegate::rebuildActionMenus() {}

void AppDelegate::showScene(const ActionID &action) {
    if (!isVisible(schedule, action)) {
        return;
    }
    closeCurrentScene();
    const QUuid id = QUuid::createUuid();
    scene.sceneID = id;
    scene.displayedMode = action;

    SceneMedia media;
    media.introVideo = introVideoURL(action, services.libraryFolder);
    const auto manifest = manifests.constFind(action);
    media.endsAfterIntro = manifest != manifests.constEnd() && manifest->ending == ActionEnding::dismiss;
    const QString library = services.libraryFolder;
    media.idleVideo = [action, library] { return idleVideoURL(action, library); };
    media.endFrame = [action, library] { return endFrameImage(action, library); };

    std::weak_ptr<bool> weak = alive;
    auto dismiss = [this, weak, id] {
        if (auto token = weak.lock(); token && *token && scene.sceneID == id) {
            closeCurrentScene();
        }
    };
    openScene(scene, *services.scenes, action, media, dismiss);
    logLine(sceneLogLine(builtInTitle(action), scene.panels.size()));
}

void AppDelegate::closeCurrentScene() {
    const bool wasScheduled = schedule.displayingScheduledReminder && !scene.panels.empty();
    closePanels(scene);
    schedule.displayingScheduledReminder = false;
    if (wasScheduled) {
        recordSceneClosed(schedule, *this, now());
    }
}

void AppDelegate::tick() { ::tick(schedule, *this, now()); }

void AppDelegate::togglePause() { ::togglePause(schedule, *this, now()); }

bool AppDelegate::applyPlanEdit(const ActionID &mode, bool enabled, qint64 intervalMinutes) {
    return ::applyPlanEdit(schedule, *this, now(), mode, enabled, intervalMinutes);
}

void AppDelegate::scheduleOneTimeReminder(const ActionID &mode, double seconds) {
    ::scheduleOneTimeReminder(schedule, *this, now(), mode, seconds);
}

void AppDelegate::scheduleAction(const QVariant &representedObject) {
    ::scheduleAction(schedule, *this, now(), representedObject);
}

void AppDelegate::scheduleWaterOneMinute() { scheduleOneTimeReminder(ActionID::water(), waterOneMinuteSeconds); }

void AppDelegate::clearTemporaryReminders() { ::clearTemporaryReminders(schedule, *this); }
