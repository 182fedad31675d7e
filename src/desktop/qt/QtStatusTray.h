#pragma once

#include "platform/StatusTray.h"

#include <QHash>
#include <QImage>
#include <QObject>

#include <memory>

class PanelProbe;
class QAction;
class QMenu;
class QSystemTrayIcon;

// QSystemTrayIcon with a QMenu whose items are created once and then only changed.
class QtStatusTray final : public QObject, public StatusTray {
    Q_OBJECT
public:
    // panels: asked where the pointer and panels are when the tray host does not say where the icon is;
    // null where the program's own view of the screen is right (plain X11).
    explicit QtStatusTray(PanelProbe *panels = nullptr);
    ~QtStatusTray() override;

    bool build(const QList<MenuEntry> &items, Handlers handlers) override;
    void setIcon(const StatusIcon &icon) override;
    void setToolTip(const QString &text) override;
    void setTitle(MenuSlot slot, const QString &title) override;
    void setChecked(MenuSlot slot, bool checked) override;
    void setEnabled(MenuSlot slot, bool enabled) override;
    void fillSubmenu(Submenu submenu, const QList<MenuEntry> &entries) override;

    // The main menu, also for a window that stands in when there is no tray.
    QMenu *menu() const { return mainMenu.get(); }
    QSystemTrayIcon *trayIcon() const { return icon.get(); }
    QString toolTip() const { return shownToolTip; }

Q_SIGNALS:
    // Also for the window that stands in when there is no tray.
    void toolTipChanged(const QString &text);

private:
    QAction *addEntry(QMenu *menu, const MenuEntry &entry);
    void popUpBesideThePanel();
    void popUpFromTheX11View();

    Handlers handlers;
    QImage image;
    std::unique_ptr<QMenu> mainMenu;
    std::unique_ptr<QSystemTrayIcon> icon;
    QHash<MenuSlot, QAction *> slotActions;
    QHash<Submenu, QMenu *> submenus;
    QString shownToolTip;
    PanelProbe *panels = nullptr;
    bool surveying = false;
};
