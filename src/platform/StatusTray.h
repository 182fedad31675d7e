#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// What a menu item asks the controller to do.
enum class MenuCommand {
    none,
    previewAction,
    openReminderPlans,
    togglePause,
    scheduleWaterOneMinute,
    scheduleAction,
    clearTemporaryReminders,
    toggleLoginItem,
    toggleVisibility,
    importActionPackage,
    requestCustomization,
    closeCurrentScene,
    quit,
    toggleHoldWhileBusy,
    toggleHoldWhileAway,
    putOffReminder,
};

// The main-menu items whose title, check mark or enabled flag change after the build.
enum class MenuSlot { countdown, pause, temporaryRoot, clearTemporary, login, holdWhileBusy, holdWhileAway, later };

enum class Submenu { preview, temporary, visibility };

struct MenuEntry {
    bool separator = false;
    QString title;
    MenuCommand command = MenuCommand::none;
    // The action's raw value for the per-action items; read back by the command.
    QString representedObject;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    std::optional<Submenu> submenu;
    std::optional<MenuSlot> slot;
    // Why a disabled item is disabled; empty for none.
    QString toolTip;
    // Shown only while enabled (an item that acts on what is on screen).
    bool hiddenWhileDisabled = false;
    bool operator==(const MenuEntry &) const = default;
};

// What the tray icon carries over the application's image.
struct StatusIcon {
    enum class Badge { none, minutes, paused, held };
    Badge badge = Badge::none;
    qint64 minutes = 0;
    bool operator==(const StatusIcon &) const = default;
};

// The status item and its menu. Every call changes what the user (and a tray host) sees,
// so callers push only values that changed.
class StatusTray {
public:
    struct Handlers {
        std::function<void(MenuCommand, const QVariant &)> command;
        std::function<void()> menuWillOpen;
        std::function<void()> menuDidClose;
        // A submenu is about to show (hosts that never say so leave it uncalled).
        std::function<void(Submenu)> submenuWillOpen;
    };

    virtual ~StatusTray() = default;
    // Creates the status item and the main menu with empty submenus, once.
    // True when the application's icon image could be loaded.
    virtual bool build(const QList<MenuEntry> &items, Handlers handlers) = 0;
    virtual void setIcon(const StatusIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setTitle(MenuSlot slot, const QString &title) = 0;
    virtual void setChecked(MenuSlot slot, bool checked) = 0;
    virtual void setEnabled(MenuSlot slot, bool enabled) = 0;
    // Empties the submenu and appends the entries.
    virtual void fillSubmenu(Submenu submenu, const QList<MenuEntry> &entries) = 0;
};
