#include "shell/MenuCommands.h"

#include "catalogue/Localization.h"
#include "platform/ErrorAlert.h"
#include "platform/LoginItem.h"
#include "platform/UrlOpener.h"
#include "shell/AppDelegate.h"

#include <QUrlQuery>

#ifndef RESTOVA_CUSTOMIZATION_URL
#define RESTOVA_CUSTOMIZATION_URL ""
#endif

namespace {
const QString defaultCustomizationAddress = QStringLiteral("https://restova.example/custom-actions");
}

std::optional<ActionID> senderAction(const QVariant &representedObject) {
    if (representedObject.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return ActionID::fromRawValue(representedObject.toString());
}

void runMenuCommand(AppDelegate &delegate, MenuCommand command, const QVariant &representedObject) {
    switch (command) {
    case MenuCommand::none:
        break;
    case MenuCommand::previewAction:
        delegate.previewAction(representedObject);
        break;
    case MenuCommand::openReminderPlans:
        delegate.openReminderPlans();
        break;
    case MenuCommand::togglePause:
        delegate.togglePause();
        break;
    case MenuCommand::scheduleWaterOneMinute:
        delegate.scheduleWaterOneMinute();
        break;
    case MenuCommand::scheduleAction:
        delegate.scheduleAction(representedObject);
        break;
    case MenuCommand::clearTemporaryReminders:
        delegate.clearTemporaryReminders();
        break;
    case MenuCommand::toggleLoginItem:
        delegate.toggleLoginItem();
        break;
    case MenuCommand::toggleVisibility:
        delegate.toggleVisibility(representedObject);
        break;
    case MenuCommand::importActionPackage:
        delegate.importActionPackage();
        break;
    case MenuCommand::requestCustomization:
        delegate.requestCustomization();
        break;
    case MenuCommand::closeCurrentScene:
        delegate.closeCurrentScene();
        break;
    case MenuCommand::quit:
        delegate.quit();
        break;
    case MenuCommand::toggleHoldWhileBusy:
        delegate.toggleHoldWhileBusy();
        break;
    case MenuCommand::toggleHoldWhileAway:
        delegate.toggleHoldWhileAway();
        break;
    case MenuCommand::putOffReminder:
        delegate.putOffReminder();
        break;
    }
}

void previewAction(AppDelegate &delegate, const QVariant &representedObject) {
    if (const auto action = senderAction(representedObject)) {
        delegate.showScene(*action);
    }
}

void hideAction(ScheduleState &state, const ActionID &action) {
    state.hiddenModes.insert(action);
    if (auto plan = state.plans.find(action); plan != state.plans.end()) {
        plan->enabled = false;
        plan->dueAt.reset();
    }
    state.oneTimeReminders.removeIf([&](const OneTimeReminder &reminder) { return reminder.mode == action; });
}

void toggleVisibility(AppDelegate &delegate, const QVariant &representedObject) {
    const auto action = senderAction(representedObject);
    if (!action) {
        return;
    }
    ScheduleState &state = delegate.schedule;
    if (!state.hiddenModes.remove(*action)) {
        hideAction(state, *action);
        if (delegate.scene.displayedMode == *action) {
            delegate.closeCurrentScene();
        }
    }
    delegate.saveScheduleState();
    delegate.rebuildActionMenus();
    delegate.refreshMenu();
}

void toggleLoginItem(AppDelegate &delegate) {
    LoginItem *service = delegate.platform().loginItem;
    if (!service) {
        return;
    }
    const auto result =
        service->status() == LoginItemStatus::enabled ? service->unregisterItem() : service->registerItem();
    if (!result) {
        if (ErrorAlert *alert = delegate.platform().alerts) {
            alert->showError(result.error());
        }
        return;
    }
    delegate.refreshMenu();
    if (service->status() == LoginItemStatus::requiresApproval) {
        service->openSystemSettingsLoginItems();
    }
}

QString customizationBaseAddress() {
    const QString configured = QStringLiteral(RESTOVA_CUSTOMIZATION_URL);
    return configured.isEmpty() ? defaultCustomizationAddress : configured;
}

bool hasCustomizationPage(const QString &baseAddress) {
    return baseAddress != defaultCustomizationAddress && customizationURL(baseAddress, {}).has_value();
}

std::optional<QUrl> customizationURL(const QString &baseAddress, const QStringList &localizations) {
    // QUrl lower-cases the scheme; the rule compares it as written.
    if (baseAddress.section(QLatin1Char(':'), 0, 0) != QLatin1String("https")) {
        return std::nullopt;
    }
    QUrl url(baseAddress, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QUrlQuery existing(url);
    QUrlQuery query;
    for (const auto &[name, value] : existing.queryItems(QUrl::FullyEncoded)) {
        if (name != QLatin1String("lang")) {
            query.addQueryItem(name, value);
        }
    }
    // Our localization names use an underscore; a web page expects a language tag.
    QString language = localizations.isEmpty() ? QStringLiteral("en") : localizations.first();
    language.replace(QLatin1Char('_'), QLatin1Char('-'));
    query.addQueryItem(QStringLiteral("lang"), QString::fromLatin1(QUrl::toPercentEncoding(language)));
    url.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    url.setFragment(QStringLiteral("custom"));
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

void requestCustomization(AppDelegate &delegate) {
    const auto url = customizationURL(customizationBaseAddress(), preferredLocalizations());
    if (url && delegate.platform().urls) {
        delegate.platform().urls->open(*url);
    }
}
