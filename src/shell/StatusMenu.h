#pragma once

#include "packages/ActionPackageManifest.h"
#include "platform/Clock.h"
#include "platform/LoginItem.h"
#include "platform/StatusTray.h"
#include "schedule/PresenceHold.h"
#include "schedule/ScheduleRecords.h"

#include <QHash>

// The title the status item shows when the icon image cannot be loaded.
inline const QString fallbackStatusTitle = QStringLiteral("\u2615\uFE0E");

// How long the countdown item follows the clock after the menu opened, for hosts that
// never say the menu closed.
inline constexpr double countdownFollowSeconds = 60.0;

// The countdown as the status item and the menu's first item show it at one instant.
struct CountdownTexts {
    QString itemTitle;
    // The status button's title: the fallback title when there is no image, then the short text.
    QString buttonTitle;
    QString toolTip;
    StatusIcon icon;
    bool operator==(const CountdownTexts &) const = default;
};

// What the countdown shows at one instant, before it is put into words.
struct CountdownFigures {
    enum class Kind { idle, paused, due, held };
    Kind kind = Kind::idle;
    ActionID mode = ActionID::water();
    qint64 minutes = 0;
    qint64 seconds = 0;
    HoldReason reason = HoldReason::none;
    bool operator==(const CountdownFigures &) const = default;
};

CountdownFigures countdownFigures(const ScheduleState &state, Instant now);
CountdownTexts countdownTexts(const CountdownFigures &figures, const ManifestTable &manifests, bool hasImage);
CountdownTexts countdownTexts(const ScheduleState &state, const ManifestTable &manifests, Instant now, bool hasImage);
// The tool tip's first line for a due entry: the action and the whole minutes left.
QString nextReminderText(const CountdownFigures &figures, const QString &title);
// The badge as drawn over the icon: whole minutes, "<1" under a minute, "2h" style from 100 minutes on.
QString badgeText(const StatusIcon &icon);

// The main menu as built once at start-up, top to bottom, submenus empty.
QList<MenuEntry> mainMenuEntries();

struct FixedItemStates {
    QString pauseTitle;
    QString temporaryTitle;
    bool clearTemporaryEnabled = false;
    bool loginChecked = false;
    // "Later" acts only on a reminder on screen.
    bool laterEnabled = false;
    bool operator==(const FixedItemStates &) const = default;
};
FixedItemStates fixedItemStates(const ScheduleState &state, LoginItemStatus loginStatus);

struct ActionMenus {
    QList<MenuEntry> preview;
    QList<MenuEntry> temporary;
    QList<MenuEntry> visibility;
    bool operator==(const ActionMenus &) const = default;
};
ActionMenus actionMenus(const ScheduleState &state, const ManifestTable &manifests);

// Keeps the tray in step with the state while sending it only what changed: the icon and
// tool tip change at most once a minute, the countdown item only while the menu is open.
class StatusMenu {
public:
    // Builds the status item; a null tray keeps everything a no-op.
    void build(StatusTray *tray, StatusTray::Handlers handlers);
    bool hasImage() const { return image; }

    // Whether the countdown at these figures could show anything new; when it cannot, the
    // texts need not be made.
    bool countdownMayChange(const CountdownFigures &figures, Instant now) const;
    // The countdown item follows only while the menu is open, unless every part is asked for.
    void showCountdown(const CountdownFigures &figures, const CountdownTexts &texts, Instant now,
                       bool includeItem = false);
    void showFixedItems(const FixedItemStates &states);
    void showActionMenus(const ActionMenus &menus);
    void showQuietItems(const QuietSettings &settings);

    void menuOpened(Instant now);
    void menuClosed();
    bool countdownFollowsClock(Instant now) const;

private:
    StatusTray *tray = nullptr;
    bool image = false;
    std::optional<Instant> followUntil;
    std::optional<CountdownFigures> shownFigures;
    std::optional<StatusIcon> shownIcon;
    std::optional<QString> shownToolTip;
    std::optional<QString> shownCountdown;
    std::optional<FixedItemStates> shownFixed;
    std::optional<ActionMenus> shownMenus;
    std::optional<QuietSettings> shownQuiet;
};
