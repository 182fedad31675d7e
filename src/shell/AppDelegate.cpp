/*
 * Joins the schedule, the presence hold, the scenes, the menu and the plan window on top of the
 * platform services it is given. A repeating timer drives it: a tick looks at presence, updates
 * the hold and, with no hold in force, runs the scheduler, which calls back here to show scenes
 * and save. The handlers share the schedule, hold, scene and manifests as members, so the order of
 * steps within a handler matters. History is told why a scene is about to close before it closes,
 * and dropped entries are handed to it after the pass that dropped them.
 */
#include "shell/AppDelegate.h"

#include "catalogue/Localization.h"
#include "packages/ActionLibrary.h"
#include "packages/ActionPackage.h"
#include "packages/ImportFlow.h"
#include "packages/LibraryWatch.h"
#include "platform/Log.h"
#include "schedule/OneTimeReminders.h"
#include "schedule/ScheduleStorage.h"
#include "shell/HoldStatus.h"
#include "shell/MenuCommands.h"

// Members are initialised in the order of their declaration, so history has to be declared before
// services: it reads platformServices, which the move then empties.
AppDelegate::AppDelegate(PlatformServices platformServices)
    : history(platformServices.history, platformServices.defaults), services(std::move(platformServices)) {}

// Callbacks check the value as well as the token. The members are torn down after this body, so a
// callback fired during that time may still find the token but reads false and does nothing.
AppDelegate::~AppDelegate() {
    *alive = false;
}

bool AppDelegate::hasLaunchArgument(const QString &launchSwitch) const {
    return services.arguments.contains(launchSwitch);
}

void AppDelegate::applicationDidFinishLaunching() {
    {
        // Migration comes before anything reads the defaults, so that a user of the earlier
        // edition is not taken for a new one. The block closes the earlier store as soon as its
        // keys are copied.
        std::unique_ptr<SettingsStore> earlier = services.openEarlierDomain ? services.openEarlierDomain() : nullptr;
        migrateEarlierSettings(*services.defaults, earlier.get());
    }
    // Asked before the save further down, which stores a schedule and would make a new user look
    // like a returning one.
    const bool firstStart = isFirstStart(*services.defaults);
    services.application->setActivationPolicy(hasLaunchArgument(QStringLiteral("--icon-preview-dock"))
                                                  ? ApplicationHost::Policy::regular
                                                  : ApplicationHost::Policy::accessory);
    buildStatusItem();
    // Fills schedule.modes, which the catch-up and spacing passes in loadScheduleState walk;
    // loaded the other way round, plans of installed actions would miss both passes.
    loadInstalledActions();
    if (!services.libraryFolder.isEmpty()) {
        libraryWatch = std::make_unique<LibraryWatch>(services.libraryFolder, [this] { libraryChanged(); });
    }
    loadQuietSettings();
    loadScheduleState(schedule, *services.defaults, now());
    // Loading runs the catch-up pass, so what it dropped fell due while the program was not
    // running. It is taken now, before a tick could file it under another reason.
    recordMissed(MissReason::notRunning);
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
    // A signalled change updates the hold at once instead of at the next tick.
    if (services.presence) {
        services.presence->setChangedHandler([this, weak] {
            if (auto token = weak.lock(); token && *token) {
                updateHold();
            }
        });
    }
    refreshMenu();

    handleLaunchArguments(services.arguments);
    if (firstStart && !hasLaunchArgument(QStringLiteral("--smoke"))) {
        openFirstStartGuide();
    }
}

// Every plan starts off; without this window a new user would never find where to switch one on.
void AppDelegate::openFirstStartGuide() {
    // Kept as a member because the window's content is rebuilt on later refreshes, and each
    // rebuild passes the guidance on again.
    planGuidance = localizedText(QStringLiteral("plan.firstStart"));
    std::weak_ptr<bool> weak = alive;
    // After the rest of start-up has put up the tray icon or the window that stands in for it.
    services.timers->runAfter(0.0, [this, weak] {
        if (auto token = weak.lock(); token && *token) {
            openReminderPlans();
        }
    });
}

void AppDelegate::handleLaterStart(const QStringList &arguments) {
    // These switches have to match those handleLaunchArguments knows. One missing here would open
    // the plan window instead of doing its work.
    for (const char *launchSwitch :
         {"--smoke", "--preview-mask", "--preview-water", "--preview-fruit", "--preview-stretch"}) {
        if (arguments.contains(QLatin1String(launchSwitch))) {
            handleLaunchArguments(arguments);
            return;
        }
    }
    services.application->activate();
    openReminderPlans();
}

void AppDelegate::handleLaunchArguments(const QStringList &arguments) {
    const auto has = [&arguments](const char *launchSwitch) { return arguments.contains(QLatin1String(launchSwitch)); };
    // The first match wins: with both --smoke and --preview-water given, only the smoke run
    // starts.
    if (has("--smoke")) {
        runSmoke();
    } else if (has("--preview-mask")) {
        previewAfterLaunch(ActionID::eyeMask());
    } else if (has("--preview-water")) {
        previewAfterLaunch(ActionID::water());
    } else if (has("--preview-fruit")) {
        previewAfterLaunch(ActionID::fruit());
    } else if (has("--preview-stretch")) {
        previewAfterLaunch(ActionID::stretch());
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
    // Within the second's wait, counted from the request: the panels of a video scene are readied, as the
    // Preview submenu readies them while the pointer moves, and since the action is known, its first frames.
    if (isVisible(schedule, action)) {
        // An action without an intro video readies nothing ahead; showScene still opens it when
        // the second is over.
        if (const auto intro = introVideoURL(action, services.libraryFolder)) {
            services.scenes->prepareDisplayPanels();
            services.scenes->prepareVideo(*intro);
        }
    }
}

void AppDelegate::runSmoke() {
    // The closing and the quitting are timed from this same moment, at 4 and 5 seconds, so
    // smokeWaterSeconds has to stay well below 4 for the scene to be seen. A hold or the spacing
    // can still delay it past that.
    scheduleOneTimeReminder(ActionID::water(), smokeWaterSeconds);
    std::weak_ptr<bool> weak = alive;
    services.timers->runAfter(4.0, [this, weak] {
        if (auto token = weak.lock(); token && *token) {
            closeCurrentScene();
        }
    });
    services.timers->runAfter(5.0, [this, weak] {
        if (auto token = weak.lock(); token && *token) {
            logLine(QStringLiteral("Restova smoke run done; quitting"));
            services.application->terminate();
        }
    });
}

// Manifests and modes are replaced together, since menus and titles are made from both. Plans are
// left alone, so an action that disappears from the folder keeps its plan in memory.
void AppDelegate::loadInstalledActions() {
    manifests = installedManifests(services.libraryFolder);
    schedule.modes = orderedModes(manifests);
}

// Also the scheduler's way to save. The leading :: reaches the free function, which this method's
// name would otherwise hide; the same goes for the other calls written so.
void AppDelegate::saveScheduleState() {
    ::saveScheduleState(schedule, *services.defaults);
}

void AppDelegate::buildStatusItem() {
    std::weak_ptr<bool> weak = alive;
    // One check shared by the four handlers, as the tray may keep them longer than this object
    // lives.
    auto live = [weak] {
        auto token = weak.lock();
        return token && *token;
    };
    StatusTray::Handlers handlers;
    handlers.command = [this, live](MenuCommand command, const QVariant &representedObject) {
        if (live()) {
            runMenuCommand(*this, command, representedObject);
        }
    };
    handlers.menuWillOpen = [this, live] {
        if (live()) {
            menuWillOpen();
        }
    };
    handlers.menuDidClose = [this, live] {
        if (live()) {
            menuDidClose();
        }
    };
    handlers.submenuWillOpen = [this, live](Submenu submenu) {
        if (live() && submenu == Submenu::preview) {
            previewMenuWillOpen();
        }
    };
    statusMenu.build(services.tray, std::move(handlers));
}

CountdownFigures AppDelegate::shownFigures(Instant instant) const {
    return heldFigures(countdownFigures(schedule, instant), hold);
}

void AppDelegate::refreshCountdown() {
    const Instant instant = now();
    const CountdownFigures figures = shownFigures(instant);
    // Most seconds change nothing on show; making the texts would only cost the idle tick.
    if (statusMenu.countdownMayChange(figures, instant)) {
        statusMenu.showCountdown(figures, countdownTexts(figures, manifests, statusMenu.hasImage()), instant);
    }
}

// "Later" follows the reminder on screen without touching the countdown item of a closed menu.
void AppDelegate::refreshFixedItems() {
    const LoginItemStatus login = services.loginItem ? services.loginItem->status() : LoginItemStatus::notFound;
    statusMenu.showFixedItems(fixedItemStates(schedule, login));
}

void AppDelegate::refreshMenu() {
    refreshFixedItems();
    statusMenu.showQuietItems(quiet);
    // After a change the countdown item is brought up to date too, for hosts that never say the menu opens.
    const Instant instant = now();
    const CountdownFigures figures = shownFigures(instant);
    statusMenu.showCountdown(figures, countdownTexts(figures, manifests, statusMenu.hasImage()), instant, true);
}

// The plan window lists the same actions as the menus, so both are rebuilt together.
void AppDelegate::rebuildActionMenus() {
    statusMenu.showActionMenus(actionMenus(schedule, manifests));
    refreshPlanWindow();
}

void AppDelegate::menuWillOpen() {
    const QString &key = ScheduleKeys::menuOpenCount;
    services.defaults->setObject(key, services.defaults->integerForKey(key) + 1);
    services.defaults->sync();
    statusMenu.menuOpened(now());
    refreshMenu();
}

void AppDelegate::menuDidClose() {
    statusMenu.menuClosed();
}

// A preview is likely a moment away: its panels (and the media module) are readied now rather than on every menu
// opening, and let go again when no preview comes.
void AppDelegate::previewMenuWillOpen() {
    services.scenes->prepareDisplayPanels();
}

void AppDelegate::previewAction(const QVariant &representedObject) {
    ::previewAction(*this, representedObject);
}

void AppDelegate::toggleVisibility(const QVariant &representedObject) {
    // Hiding an action may close its scene, and the ending has to be named before that. Forgetting
    // it afterwards keeps the name from sticking to a later, unrelated close when nothing was on
    // screen.
    history.closingAs(ReminderEnding::hidden);
    ::toggleVisibility(*this, representedObject);
    history.forgetEnding();
}

void AppDelegate::toggleLoginItem() {
    ::toggleLoginItem(*this);
}

void AppDelegate::requestCustomization() {
    ::requestCustomization(*this);
}

// Termination writes nothing: every change was saved when it was made.
void AppDelegate::quit() {
    services.application->terminate();
}

// A reminder still up when the session ends (or after Quit) ends with Restova.
void AppDelegate::applicationWillTerminate() {
    if (history.reminderOnScreen()) {
        // The ending is named first, then the close is reported; the panels and the schedule are
        // left as they are.
        history.closingAs(ReminderEnding::quit);
        history.sceneClosed(true, now());
    }
}

// The schedule notes what was dropped but not why, so the caller gives the reason. Clearing the
// list afterwards records an entry once, and calling this right after a pass keeps drops with
// different reasons apart.
void AppDelegate::recordMissed(MissReason reason) {
    if (!schedule.dropped.isEmpty()) {
        history.missed(schedule.dropped, reason, now(),
                       [this](const ActionID &a) { return actionTitle(a, manifests); });
        schedule.dropped.clear();
    }
}

void AppDelegate::reminderDue(const ScheduledEntry &entry) {
    history.reminderDue(entry);
}

void AppDelegate::putOffReminder() {
    // A preview cannot be put off: a scheduled reminder has to be on screen, with at least one
    // panel open.
    if (!schedule.displayingScheduledReminder || !scene.displayedMode || scene.panels.empty()) {
        return;
    }
    // Copied first, because the close works on the scene this action is read from.
    const ActionID action = *scene.displayedMode;
    history.closingAs(ReminderEnding::later);
    closeCurrentScene();
    // The close put lastShownAt at now, so spacing keeps it at least ten minutes on.
    scheduleOneTimeReminder(action, laterSeconds);
}

void AppDelegate::showScene(const ActionID &action) {
    // A hidden action leaves the scene on screen untouched, since the check comes before the
    // close.
    if (!isVisible(schedule, action)) {
        return;
    }
    history.closingAs(ReminderEnding::replaced);
    closeCurrentScene();
    // A new id per scene lets dismiss recognise its own. A late call from a replaced scene finds
    // another id here and closes nothing.
    const QUuid id = QUuid::createUuid();
    scene.sceneID = id;
    scene.displayedMode = action;

    SceneMedia media;
    media.introVideo = introVideoURL(action, services.libraryFolder);
    const auto manifest = manifests.constFind(action);
    // An action without a manifest does not end after its intro.
    media.endsAfterIntro = manifest != manifests.constEnd() && manifest->ending == ActionEnding::dismiss;
    const QString library = services.libraryFolder;
    // Passed as functions, so the files are looked up when the scene asks for them. They capture
    // copies and do not depend on this object.
    media.idleVideo = [action, library] { return idleVideoURL(action, library); };
    media.endFrame = [action, library] { return endFrameImage(action, library); };

    std::weak_ptr<bool> weak = alive;
    // A video scene ends only by itself; a card only by its button.
    auto dismissal = std::make_shared<ReminderEnding>(ReminderEnding::confirmed);
    auto dismiss = [this, weak, id, dismissal] {
        if (auto token = weak.lock(); token && *token && scene.sceneID == id) {
            history.closingAs(*dismissal);
            closeCurrentScene();
        }
    };
    // Whether this is a video scene is known only once it has opened, after dismiss was made. The
    // shared value lets the answer still reach the callback.
    if (openScene(scene, *services.scenes, action, media, dismiss)) {
        *dismissal = ReminderEnding::endedByItself;
    }
    // Applied at once, so a scene opened while nobody looks starts at rest instead of playing
    // until the next tick.
    holdScene(scene, services.presence && nobodyLooking(services.presence->state()));
    if (scene.panels.empty()) {
        logLine(QStringLiteral("Restova found no display to show ") + builtInTitle(action));
    } else {
        logLine(sceneLogLine(builtInTitle(action), scene.panels.size()));
    }
}

void AppDelegate::closeCurrentScene() {
    // Read before the next two lines, which close the panels and clear the flag it depends on.
    const bool wasScheduled = schedule.displayingScheduledReminder && !scene.panels.empty();
    closePanels(scene);
    schedule.displayingScheduledReminder = false;
    history.sceneClosed(wasScheduled, now());
    if (wasScheduled) {
        // Only a scheduled reminder counts towards spacing. Closing a preview leaves lastShownAt
        // and the due times as they were.
        recordSceneClosed(schedule, *this, now());
        refreshFixedItems();
    }
}

void AppDelegate::tick() {
    const Instant instant = now();
    // Polling sources cost a look each second, so they look only when the answer could matter. A return from
    // away is signalled, so an away hold, like a companion that may rest while nobody looks, asks only now and then.
    const bool away = isAwayReason(hold);
    // With no hold and no scene, a reminder due in 45 seconds has the sources asked at each tick,
    // and one due in five minutes not at all. A busy hold asks at each tick too, so its end is
    // noticed promptly.
    if (services.presence &&
        ((hold != HoldReason::none && !away) || reminderNear(schedule, instant, presencePollLead) ||
         ((away || !scene.panels.empty()) && companionPollDue(instant)))) {
        services.presence->poll();
    }
    // Comes after the poll, to see its answer, and before the scheduler, so that a hold that has
    // just ended moves its held entries before the 120-second rule can drop them.
    updateHold();
    if (hold != HoldReason::none) {
        // Leaving here also keeps the scheduler's catch-up pass from dropping what falls due
        // during the hold.
        return;
    }
    // Asked before ticked() tells history about this tick, and used after the scheduler has run,
    // when the drops are known.
    const MissReason tickMisses = history.tickMissReason(instant);
    history.ticked(instant);
    ::tick(schedule, *this, instant);
    recordMissed(tickMisses);
    if (history.awaitingScene()) {
        // A due reminder may open nothing, because its action is hidden or no display was found.
        // History then gets no scene id and an empty title, and displayedMode is not read.
        const bool shown = schedule.displayingScheduledReminder && scene.sceneID && !scene.panels.empty();
        history.reminderShown(shown ? scene.sceneID : std::nullopt,
                              shown ? actionTitle(*scene.displayedMode, manifests) : QString(), instant);
        refreshFixedItems();
    }
    prepareUpcomingScene();
}

void AppDelegate::updateHold() {
    const PresenceState presence = services.presence ? services.presence->state() : PresenceState{};
    // Goes by presence alone: a companion rests while nobody looks even when the user has switched
    // the quiet choices off.
    holdScene(scene, nobodyLooking(presence));
    const HoldReason reason = holdReason(presence, quiet);
    // Told before holdStep, which replaces the current reason and may move due times, so history
    // still sees the schedule as it was held.
    history.holding(schedule, reason, now());
    const HoldStep step = holdStep(schedule, hold, reason, now());
    // Taken here so that the step's drops do not mix with those of the scheduler's own pass later
    // in the same tick.
    recordMissed(MissReason::away);
    if (step.scheduleChanged) {
        saveScheduleState();
    }
    if (step.reasonChanged) {
        logLine(holdLogLine(hold));
        refreshCountdown();
    }
}

void AppDelegate::loadQuietSettings() {
    const auto read = [this](const QString &key) {
        // A key that was never stored counts as on, matching the defaults in QuietSettings; a
        // stored false is kept.
        return !services.defaults->object(key) || services.defaults->boolForKey(key);
    };
    quiet.whileBusy = read(QuietKeys::whileBusy);
    quiet.whileAway = read(QuietKeys::whileAway);
}

void AppDelegate::storeQuietSettings() {
    services.defaults->setBool(QuietKeys::whileBusy, quiet.whileBusy);
    services.defaults->setBool(QuietKeys::whileAway, quiet.whileAway);
    services.defaults->sync();
    // A changed choice can start or end a hold right away, and the menu is refreshed after that to
    // show the outcome.
    updateHold();
    refreshMenu();
}

void AppDelegate::toggleHoldWhileBusy() {
    quiet.whileBusy = !quiet.whileBusy;
    storeQuietSettings();
}

void AppDelegate::toggleHoldWhileAway() {
    quiet.whileAway = !quiet.whileAway;
    storeQuietSettings();
}

// A full-display scene's first paint would otherwise wait on megabytes of fresh window memory
// per display; readying the panels a moment ahead keeps the reminder's first frame prompt.
void AppDelegate::prepareUpcomingScene() {
    if (sceneOnScreen() && !schedule.displayingScheduledReminder) {
        return; // the tick shows nothing while another scene is up
    }
    const auto upcoming = actionDueWithin(schedule, now(), panelLeadSeconds);
    // This holds at each tick until the reminder is due, so prepareDisplayPanels has to bear being
    // called again and again. Actions without an intro video are passed over.
    if (upcoming && isVisible(schedule, *upcoming) && introVideoURL(*upcoming, services.libraryFolder)) {
        services.scenes->prepareDisplayPanels();
    }
}

void AppDelegate::togglePause() {
    // Pausing closes the scene on screen, which then ends as paused. Resuming closes nothing, so
    // the name is forgotten again afterwards.
    history.closingAs(ReminderEnding::paused);
    ::togglePause(schedule, *this, now());
    history.forgetEnding();
    // On resuming, the catch-up pass may have dropped one-time reminders that passed during the
    // pause.
    recordMissed(MissReason::paused);
}

bool AppDelegate::applyPlanEdit(const ActionID &mode, bool enabled, qint64 intervalMinutes) {
    return ::applyPlanEdit(schedule, *this, now(), mode, enabled, intervalMinutes);
}

void AppDelegate::scheduleOneTimeReminder(const ActionID &mode, double seconds) {
    ::scheduleOneTimeReminder(schedule, *this, now(), mode, seconds);
    recordMissed(MissReason::paused);
}

void AppDelegate::scheduleAction(const QVariant &representedObject) {
    ::scheduleAction(schedule, *this, now(), representedObject);
}

void AppDelegate::scheduleWaterOneMinute() {
    scheduleOneTimeReminder(ActionID::water(), waterOneMinuteSeconds);
}

void AppDelegate::clearTemporaryReminders() {
    ::clearTemporaryReminders(schedule, *this);
}

void AppDelegate::finishImport(const ActionID &action) {
    // Reloaded first, so that modes and manifests know the action before its plan is added and
    // saved.
    loadInstalledActions();
    // Importing an action again keeps its existing plan. A new one starts switched off at 30
    // minutes, with no due time.
    if (!schedule.plans.contains(action)) {
        schedule.plans.insert(action, ReminderPlan{false, 30, std::nullopt});
    }
    saveScheduleState();
    rebuildActionMenus();
    refreshMenu();
}

void AppDelegate::libraryChanged() {
    // Compared before the reload, while manifests still holds the old set. After an import made
    // here, finishImport has already reloaded it, so the folder's own signal finds no difference
    // and ends here.
    const LibraryChanges changes = libraryChanges(manifests, installedManifests(services.libraryFolder));
    if (changes.isEmpty()) {
        return;
    }
    for (const ActionID &action : changes.installed) {
        logLine(QStringLiteral("Restova found a new package in the library: ") + action.rawValue());
    }
    if (changes.installed.isEmpty()) {
        // Only removals: the removed action's plan stays in memory and in the file for its next
        // install; a save now would drop it.
        loadInstalledActions();
        rebuildActionMenus();
        refreshMenu();
        return;
    }
    loadInstalledActions();
    if (services.preparePlaybackCopies) {
        // A package restova-pack installed while we run would otherwise play its ProRes original until the next start.
        services.preparePlaybackCopies(changes.installed);
    }
    for (const ActionID &action : changes.installed) {
        // A package installed again after a removal finds its plan still in memory and keeps it.
        if (!schedule.plans.contains(action)) {
            schedule.plans.insert(action, ReminderPlan{false, 30, std::nullopt});
        }
    }
    saveScheduleState();
    rebuildActionMenus();
    refreshMenu();
}

// Plan editor and package import.

void AppDelegate::openReminderPlans() {
    PlanWindowHost *window = services.planWindow;
    if (!window) {
        return;
    }
    // Content is filled in once on creation, and after creating, because refreshPlanWindow does
    // nothing without a window. Later changes to the actions reach an open window through
    // rebuildActionMenus.
    if (!window->hasWindow()) {
        window->createWindow(localizedText(QStringLiteral("plan.title")));
        refreshPlanWindow();
    }
    window->present();
}

void AppDelegate::importActionPackage() {
    if (!services.directoryChooser || !services.importAlerts) {
        return;
    }
    // Built on first use and kept, so later imports share one flow and importsRunning can count
    // them.
    if (!importFlow) {
        ImportFlow::Services flow;
        flow.chooser = services.directoryChooser;
        flow.alerts = services.importAlerts;
        flow.progress = services.progress;
        flow.timers = services.timers;
        flow.libraryFolder = services.libraryFolder;
        // Without an installer among the services, the flow keeps its own default.
        if (services.installPackage) {
            flow.install = services.installPackage;
        }
        std::weak_ptr<bool> weak = alive;
        flow.finishImport = [this, weak](const ActionID &action) {
            if (auto token = weak.lock(); token && *token) {
                finishImport(action);
            }
        };
        flow.title = [this](const ActionID &action) { return actionTitle(action, manifests); };
        flow.note = [this](const ActionID &action) {
            // Looked up when the flow asks, not when it is built, so an action imported since then
            // is found.
            const auto manifest = manifests.constFind(action);
            return manifest == manifests.constEnd() ? QString() : aspectNote(manifest->width, manifest->height);
        };
        importFlow = std::make_unique<ImportFlow>(std::move(flow));
    }
    importFlow->importActionPackage();
}

int AppDelegate::importsRunning() const {
    return importFlow ? importFlow->running() : 0;
}

void AppDelegate::refreshPlanWindow() {
    PlanWindowHost *window = services.planWindow;
    if (!window || !window->hasWindow()) {
        return;
    }
    std::weak_ptr<bool> weak = alive;
    // Edits made in the window come back through this callback. It returns false when the edit is
    // refused or this object is gone, so the window can tell that nothing was applied.
    ReminderPlanView view =
        makeReminderPlanView(schedule, manifests, [this, weak](const ActionID &mode, bool enabled, qint64 minutes) {
            auto token = weak.lock();
            return token && *token && applyPlanEdit(mode, enabled, minutes);
        });
    view.guidance = planGuidance;
    window->setContent(std::move(view));
}
