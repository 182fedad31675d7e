/*
 * Stands between the controller and a test in both directions. What the controller pushes is
 * stored as the latest value per slot or submenu, with counters and a list of calls to check how
 * often and in what order it came. The handlers given to build() are kept, and the test's methods
 * call them as a user's clicks would, so build() has to come first.
 */
#pragma once

#include "platform/StatusTray.h"

#include <QHash>
#include <QStringList>

// Records what the controller pushes; tests open the menu and choose items by hand.
class FakeStatusTray final : public StatusTray {
public:
    bool build(const QList<MenuEntry> &items, Handlers chosen) override {
        ++buildCalls;
        mainMenu = items;
        handlers = std::move(chosen);
        // Entries with a slot can be changed later, so their first state is copied into the same
        // maps the setters write. The setters are bypassed, so calls and titleCalls show only what
        // was pushed after the build.
        for (const MenuEntry &item : items) {
            if (item.slot) {
                titles[*item.slot] = item.title;
                checks[*item.slot] = item.checked;
                enabled[*item.slot] = item.enabled;
            }
        }
        // Set imageLoads to false before the build to play a tray whose images fail; the menu and
        // handlers are recorded all the same.
        return imageLoads;
    }
    void setIcon(const StatusIcon &value) override {
        icon = value;
        ++iconCalls;
        calls << QStringLiteral("icon");
    }
    void setToolTip(const QString &text) override {
        toolTip = text;
        ++toolTipCalls;
        calls << QStringLiteral("toolTip");
    }
    void setTitle(MenuSlot slot, const QString &title) override {
        titles[slot] = title;
        ++titleCalls[slot];
        calls << QStringLiteral("title");
    }
    void setChecked(MenuSlot slot, bool checked) override {
        checks[slot] = checked;
        calls << QStringLiteral("checked");
    }
    void setEnabled(MenuSlot slot, bool value) override {
        enabled[slot] = value;
        calls << QStringLiteral("enabled");
    }
    void fillSubmenu(Submenu submenu, const QList<MenuEntry> &entries) override {
        submenus[submenu] = entries;
        ++fillCalls;
        calls << QStringLiteral("fill");
    }

    // The platform's menu tracking.
    void open() { handlers.menuWillOpen(); }
    void close() { handlers.menuDidClose(); }
    void openSubmenu(Submenu submenu) {
        if (handlers.submenuWillOpen) {
            handlers.submenuWillOpen(submenu);
        }
    }
    void choose(MenuCommand command, const QString &represented = {}) {
        // A null string, the default, becomes an invalid QVariant, while an empty but non-null one
        // is passed on as a string.
        handlers.command(command, represented.isNull() ? QVariant() : QVariant(represented));
    }
    // Chooses the submenu entry with this title; false when there is none.
    bool chooseTitled(Submenu submenu, const QString &title) {
        // value() returns a copy that lives as long as the loop, so entry stays valid even if the
        // command refills this submenu. With equal titles the first entry is chosen.
        for (const MenuEntry &entry : submenus.value(submenu)) {
            if (entry.title == title) {
                handlers.command(entry.command, entry.representedObject);
                return true;
            }
        }
        return false;
    }
    QStringList submenuTitles(Submenu submenu) const {
        QStringList result;
        for (const MenuEntry &entry : submenus.value(submenu)) {
            result << entry.title;
        }
        return result;
    }

    bool imageLoads = true;
    int buildCalls = 0;
    QList<MenuEntry> mainMenu;
    Handlers handlers;
    StatusIcon icon;
    QString toolTip;
    QHash<MenuSlot, QString> titles;
    QHash<MenuSlot, bool> checks;
    QHash<MenuSlot, bool> enabled;
    QHash<Submenu, QList<MenuEntry>> submenus;
    int iconCalls = 0;
    int toolTipCalls = 0;
    QHash<MenuSlot, int> titleCalls;
    int fillCalls = 0;
    // Every push in order, by kind.
    QStringList calls;
};
