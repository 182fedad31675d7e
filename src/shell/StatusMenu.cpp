#include "shell/StatusMenu.h"

#include "catalogue/Localization.h"
#include "schedule/Scheduler.h"
#include "shell/MenuCommands.h"
#include "shell/HoldStatus.h"

#include <cmath>

CountdownFigures countdownFigures(const ScheduleState &state, Instant now) {
    CountdownFigures figures;
    if (state.isPaused) {
        figures.kind = CountdownFigures::Kind::paused;
        return figures;
    }
    const QList<ScheduledEntry> entries = upcomingEntries(state);
    if (entries.isEmpty()) {
        return figures;
    }
    const ScheduledEntry &first = entries.first();
    double seconds = std::ceil(first.dueAt - now);
    if (!(seconds >= 1.0)) {
        seconds = 0.0;
    }
    const auto s = qint64(seconds);
    figures.kind = CountdownFigures::Kind::due;
    figures.mode = first.mode;
    figures.minutes = s / 60;
    figures.seconds = s - 60 * figures.minutes;
    return figures;
}

QString nextReminderText(const CountdownFigures &figures, const QString &title) {
    // "0 min" reads as "now" although up to a minute is left.
    if (figures.minutes < 1) {
        return localizedText(QStringLiteral("tray.nextSoon"), {title});
    }
    return localizedText(QStringLiteral("tray.next"), {title, figures.minutes});
}

CountdownTexts countdownTexts(const CountdownFigures &figures, const ManifestTable &manifests, bool hasImage) {
    if (figures.kind == CountdownFigures::Kind::held) {
        return heldTexts(figures, manifests, hasImage);
    }
    CountdownTexts texts;
    const QString prefix = hasImage ? QString() : fallbackStatusTitle;
    const QString tip = localizedText(QStringLiteral("menu.tip"));
    QString shortText;
    switch (figures.kind) {
    case CountdownFigures::Kind::idle:
        texts.itemTitle = localizedText(QStringLiteral("menu.idle"));
        texts.buttonTitle = prefix;
        texts.toolTip = texts.itemTitle + QLatin1Char('\n') + tip;
        return texts;
    case CountdownFigures::Kind::paused:
        texts.itemTitle = localizedText(QStringLiteral("plan.paused"));
        shortText = localizedText(QStringLiteral("plan.pausedShort"));
        texts.icon.badge = StatusIcon::Badge::paused;
        texts.toolTip = texts.itemTitle + QLatin1Char('\n') + tip;
        break;
    case CountdownFigures::Kind::held:
        break;
    case CountdownFigures::Kind::due: {
        const QString title = actionTitle(figures.mode, manifests);
        texts.itemTitle =
            localizedText(QStringLiteral("schedule.countdown"), {title, figures.minutes, figures.seconds});
        shortText = localizedText(QStringLiteral("schedule.short"), {figures.minutes});
        texts.icon = StatusIcon{StatusIcon::Badge::minutes, figures.minutes};
        texts.toolTip = nextReminderText(figures, title) + QLatin1Char('\n') + tip;
        break;
    }
    }
    texts.buttonTitle = prefix + QLatin1Char(' ') + shortText;
    return texts;
}

CountdownTexts countdownTexts(const ScheduleState &state, const ManifestTable &manifests, Instant now, bool hasImage) {
    return countdownTexts(countdownFigures(state, now), manifests, hasImage);
}

QString badgeText(const StatusIcon &icon) {
    switch (icon.badge) {
    case StatusIcon::Badge::none:
    case StatusIcon::Badge::paused:
    case StatusIcon::Badge::held:
        return {};
    case StatusIcon::Badge::minutes:
        if (icon.minutes < 1) {
            return QStringLiteral("<1");
        }
        if (icon.minutes <= 99) {
            return QString::number(icon.minutes);
        }
        // Two characters stay legible at 16 px; the nearest hour is close enough there.
        return QString::number((icon.minutes + 30) / 60) + QLatin1Char('h');
    }
    return {};
}

QList<MenuEntry> mainMenuEntries() {
    auto item = [](const char *key, MenuCommand command) {
        MenuEntry entry;
        entry.title = localizedText(QString::fromLatin1(key));
        entry.command = command;
        return entry;
    };
    auto separator = [] {
        MenuEntry entry;
        entry.separator = true;
        return entry;
    };
    QList<MenuEntry> items;
    MenuEntry countdown = item("menu.idle", MenuCommand::none);
    countdown.enabled = false;
    countdown.slot = MenuSlot::countdown;
    items << countdown << separator();
    MenuEntry preview = item("preview.menu", MenuCommand::none);
    preview.submenu = Submenu::preview;
    items << preview << item("plan.open", MenuCommand::openReminderPlans);
    MenuEntry pause = item("plan.pause", MenuCommand::togglePause);
    pause.slot = MenuSlot::pause;
    items << pause << quietMenuEntries() << separator();
    MenuEntry temporary = item("schedule.temporary", MenuCommand::none);
    temporary.submenu = Submenu::temporary;
    temporary.slot = MenuSlot::temporaryRoot;
    MenuEntry clear = item("schedule.clearTemporary", MenuCommand::clearTemporaryReminders);
    clear.slot = MenuSlot::clearTemporary;
    clear.enabled = false;
    items << temporary << clear << separator();
    MenuEntry login = item("login.start", MenuCommand::toggleLoginItem);
    login.checkable = true;
    login.slot = MenuSlot::login;
    items << login << separator();
    MenuEntry manage = item("actions.manage", MenuCommand::none);
    manage.submenu = Submenu::visibility;
    MenuEntry customization = item("custom.request", MenuCommand::requestCustomization);
    if (!hasCustomizationPage()) {
        // Kept in its place, so the menu reads the same in every build.
        customization.enabled = false;
        customization.toolTip = localizedText(QStringLiteral("custom.unavailable"));
    }
    MenuEntry later = item("menu.later", MenuCommand::putOffReminder);
    later.slot = MenuSlot::later;
    later.enabled = false;
    // There while a reminder is on screen, so the menu is otherwise as it always was.
    later.hiddenWhileDisabled = true;
    items << manage << item("package.import", MenuCommand::importActionPackage) << customization << separator()
          << item("menu.closeScene", MenuCommand::closeCurrentScene) << later << item("menu.quit", MenuCommand::quit);
    return items;
}

FixedItemStates fixedItemStates(const ScheduleState &state, LoginItemStatus loginStatus) {
    FixedItemStates states;
    states.loginChecked = loginStatus == LoginItemStatus::enabled;
    states.pauseTitle = localizedText(state.isPaused ? QStringLiteral("plan.resume") : QStringLiteral("plan.pause"));
    const qint64 n = state.oneTimeReminders.size();
    states.temporaryTitle = n > 0 ? localizedText(QStringLiteral("schedule.temporaryCount"), {n})
                                  : localizedText(QStringLiteral("schedule.temporary"));
    states.clearTemporaryEnabled = n > 0;
    states.laterEnabled = state.displayingScheduledReminder;
    return states;
}

ActionMenus actionMenus(const ScheduleState &state, const ManifestTable &manifests) {
    ActionMenus menus;
    for (const ActionID &action : state.modes) {
        const QString title = actionTitle(action, manifests);
        const bool hidden = state.hiddenModes.contains(action);
        MenuEntry visibility{.title = title,
                             .command = MenuCommand::toggleVisibility,
                             .representedObject = action.rawValue(),
                             .checkable = true,
                             .checked = !hidden};
        menus.visibility << visibility;
        if (hidden) {
            continue;
        }
        menus.preview << MenuEntry{
            .title = title, .command = MenuCommand::previewAction, .representedObject = action.rawValue()};
        if (action == ActionID::water()) {
            menus.temporary << MenuEntry{.title = localizedText(QStringLiteral("schedule.water1")),
                                         .command = MenuCommand::scheduleWaterOneMinute,
                                         .representedObject = action.rawValue()};
        }
        menus.temporary << MenuEntry{.title = localizedText(QStringLiteral("schedule.action25"), {title}),
                                     .command = MenuCommand::scheduleAction,
                                     .representedObject = action.rawValue()};
    }
    return menus;
}

void StatusMenu::build(StatusTray *chosen, StatusTray::Handlers handlers) {
    tray = chosen;
    if (!tray) {
        return;
    }
    const QList<MenuEntry> entries = mainMenuEntries();
    image = tray->build(entries, std::move(handlers));
    shownCountdown = entries.first().title;
}

bool StatusMenu::countdownFollowsClock(Instant now) const {
    return followUntil && now < *followUntil;
}

bool StatusMenu::countdownMayChange(const CountdownFigures &figures, Instant now) const {
    if (!tray) {
        return false;
    }
    if (!shownFigures || countdownFollowsClock(now)) {
        return true;
    }
    // With the menu closed only the whole minutes and the next action show, in the icon and the tool tip.
    // The tool tip names the next action, so a different action is news too.
    return figures.kind != shownFigures->kind || figures.minutes != shownFigures->minutes ||
           (figures.kind == CountdownFigures::Kind::due && figures.mode != shownFigures->mode);
}

void StatusMenu::showCountdown(const CountdownFigures &figures, const CountdownTexts &texts, Instant now,
                               bool includeItem) {
    if (!tray) {
        return;
    }
    shownFigures = figures;
    if (shownIcon != texts.icon) {
        tray->setIcon(texts.icon);
        shownIcon = texts.icon;
    }
    if (shownToolTip != texts.toolTip) {
        tray->setToolTip(texts.toolTip);
        shownToolTip = texts.toolTip;
    }
    // A closed menu's item text would cost the tray host a wakeup per second for nothing.
    if ((includeItem || countdownFollowsClock(now)) && shownCountdown != texts.itemTitle) {
        tray->setTitle(MenuSlot::countdown, texts.itemTitle);
        shownCountdown = texts.itemTitle;
    }
}

void StatusMenu::showFixedItems(const FixedItemStates &states) {
    if (!tray) {
        return;
    }
    const FixedItemStates old =
        shownFixed.value_or(FixedItemStates{localizedText(QStringLiteral("plan.pause")),
                                            localizedText(QStringLiteral("schedule.temporary")), false, false});
    if (old.loginChecked != states.loginChecked) {
        tray->setChecked(MenuSlot::login, states.loginChecked);
    }
    if (old.pauseTitle != states.pauseTitle) {
        tray->setTitle(MenuSlot::pause, states.pauseTitle);
    }
    if (old.temporaryTitle != states.temporaryTitle) {
        tray->setTitle(MenuSlot::temporaryRoot, states.temporaryTitle);
    }
    if (old.clearTemporaryEnabled != states.clearTemporaryEnabled) {
        tray->setEnabled(MenuSlot::clearTemporary, states.clearTemporaryEnabled);
    }
    if (old.laterEnabled != states.laterEnabled) {
        tray->setEnabled(MenuSlot::later, states.laterEnabled);
    }
    shownFixed = states;
}

void StatusMenu::showActionMenus(const ActionMenus &menus) {
    if (!tray) {
        return;
    }
    // Refilled whole, in this order; an unchanged submenu is left as it is.
    if (!shownMenus || shownMenus->preview != menus.preview) {
        tray->fillSubmenu(Submenu::preview, menus.preview);
    }
    if (!shownMenus || shownMenus->temporary != menus.temporary) {
        tray->fillSubmenu(Submenu::temporary, menus.temporary);
    }
    if (!shownMenus || shownMenus->visibility != menus.visibility) {
        tray->fillSubmenu(Submenu::visibility, menus.visibility);
    }
    shownMenus = menus;
}

void StatusMenu::showQuietItems(const QuietSettings &settings) {
    if (!tray) {
        return;
    }
    const QuietSettings old = shownQuiet.value_or(QuietSettings{});
    if (old.whileBusy != settings.whileBusy) {
        tray->setChecked(MenuSlot::holdWhileBusy, settings.whileBusy);
    }
    if (old.whileAway != settings.whileAway) {
        tray->setChecked(MenuSlot::holdWhileAway, settings.whileAway);
    }
    shownQuiet = settings;
}

void StatusMenu::menuOpened(Instant now) {
    followUntil = now + countdownFollowSeconds;
}

void StatusMenu::menuClosed() {
    followUntil.reset();
}
