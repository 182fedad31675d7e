#pragma once

#include "catalogue/ActionID.h"
#include "platform/StatusTray.h"
#include "schedule/ScheduleRecords.h"

#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

class AppDelegate;

// The action a per-action menu item carries: its raw value string, nothing otherwise.
std::optional<ActionID> senderAction(const QVariant &representedObject);

// Runs the command of the chosen menu item.
void runMenuCommand(AppDelegate &delegate, MenuCommand command, const QVariant &representedObject);

void previewAction(AppDelegate &delegate, const QVariant &representedObject);
void toggleVisibility(AppDelegate &delegate, const QVariant &representedObject);
void toggleLoginItem(AppDelegate &delegate);
void requestCustomization(AppDelegate &delegate);

// Hides a visible action: its plan off and without a due time, its one-time reminders gone.
void hideAction(ScheduleState &state, const ActionID &action);

// The web page's address chosen at build time.
QString customizationBaseAddress();
// False while the build keeps the placeholder address (or one that would open nothing).
bool hasCustomizationPage(const QString &baseAddress = customizationBaseAddress());
// The page to open for this base address, or nothing unless it is a valid https address.
std::optional<QUrl> customizationURL(const QString &baseAddress, const QStringList &localizations);
