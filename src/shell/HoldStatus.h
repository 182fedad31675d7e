#pragma once

#include "shell/StatusMenu.h"

// While a hold is on, the countdown of an upcoming entry gives way to why reminders are held.
CountdownFigures heldFigures(const CountdownFigures &figures, HoldReason reason);
// "Held: Do Not Disturb is on · Bring water next", a held badge and "Held" beside the icon.
CountdownTexts heldTexts(const CountdownFigures &figures, const ManifestTable &manifests, bool hasImage);
// The reason in the user's words ("the screen is locked").
QString holdReasonText(HoldReason reason);
// The two check items below the pause item.
QList<MenuEntry> quietMenuEntries();
