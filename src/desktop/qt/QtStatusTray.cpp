#include "desktop/qt/QtStatusTray.h"

#include "desktop/x11/X11Desktop.h"
#include "packages/ActionLibrary.h"
#include "platform/PanelProbe.h"
#include "shell/StatusIconArt.h"
#include "shell/TrayMenuPlacement.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

// Marks an action that shows only while enabled.
constexpr char hiddenWhileDisabledProperty[] = "restovaHiddenWhileDisabled";

// Titles come from package manifests too; an ampersand is text, never a mnemonic.
QString menuText(const QString &title) {
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QtStatusTray::QtStatusTray(PanelProbe *panels) : panels(panels) {}

QtStatusTray::~QtStatusTray() {
    if (icon) {
        icon->hide();
    }
}

bool QtStatusTray::build(const QList<MenuEntry> &items, Handlers chosen) {
    handlers = std::move(chosen);
    if (const auto location = resourceLocation(QStringLiteral("MenuBarIcon-64"), QStringLiteral("png"))) {
        // Read by Qt's own PNG reader: guessing the format would first load every image format plugin.
        QImageReader reader(*location, "png");
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
    }

    mainMenu = std::make_unique<QMenu>();
    for (const MenuEntry &entry : items) {
        QAction *action = addEntry(mainMenu.get(), entry);
        if (entry.slot && action) {
            slotActions.insert(*entry.slot, action);
        }
        if (entry.submenu && action) {
            auto *submenu = new QMenu(mainMenu.get());
            action->setMenu(submenu);
            submenus.insert(*entry.submenu, submenu);
            connect(submenu, &QMenu::aboutToShow, this, [this, which = *entry.submenu] {
                if (handlers.submenuWillOpen) {
                    handlers.submenuWillOpen(which);
                }
            });
        }
    }
    connect(mainMenu.get(), &QMenu::aboutToShow, this, [this] { handlers.menuWillOpen(); });
    connect(mainMenu.get(), &QMenu::aboutToHide, this, [this] { handlers.menuDidClose(); });

    icon = std::make_unique<QSystemTrayIcon>();
    icon->setIcon(statusIcon(image, StatusIcon{}));
    icon->setContextMenu(mainMenu.get());
    // A click opens the same menu, as a status item does. Qt's StatusNotifierItem tells the host
    // that the item is not only a menu, so the host sends a click here instead of opening the menu.
    // A host that draws no exported menus (swaybar) asks for the context menu on a right click, and
    // only the item can show it; an XEmbed tray's right click has already opened it.
    connect(icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) && !mainMenu->isVisible()) {
            popUpBesideThePanel();
        }
    });
    icon->show();
    // The dock request goes to the tray host now, so the icon appears while start-up goes on.
    flushDisplayRequests();
    return !image.isNull();
}

void QtStatusTray::popUpBesideThePanel() {
    // An XEmbed tray reports the icon's place; a StatusNotifierItem host does not, so the click is used,
    // stretched across the panel under it where the panel reserves no room that the screen reports.
    if (icon->geometry().isValid() || !panels) {
        popUpFromTheX11View();
        return;
    }
    // Over a native panel an X11 client sees neither the pointer nor the panel's room: the compositor says.
    if (surveying) {
        return;
    }
    surveying = true;
    panels->survey([this](const std::vector<OutputSurvey> &outputs) {
        surveying = false;
        mainMenu->ensurePolished();
        if (const auto position = trayMenuPositionFromSurvey(outputs, mainMenu->sizeHint())) {
            mainMenu->popup(*position);
        } else {
            popUpFromTheX11View();
        }
    });
}

void QtStatusTray::popUpFromTheX11View() {
    const QRect reported = icon->geometry();
    if (!reported.isValid() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        // Over a native panel the pointer position an X11 client sees is stale.
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            mainMenu->ensurePolished();
            mainMenu->popup(trayMenuCorner(screen->geometry(), screen->availableGeometry(), mainMenu->sizeHint()));
            return;
        }
    }
    QRect anchor = reported.isValid() ? reported : QRect(QCursor::pos(), QSize(1, 1));
    if (!reported.isValid()) {
        // The X server counts device pixels.
        const qreal ratio = qGuiApp->devicePixelRatio();
        if (const auto under = topLevelWindowUnderPointer()) {
            const QRect panel(under->topLeft() / ratio, under->size() / ratio);
            if (panel.contains(anchor.topLeft())) {
                anchor = trayClickAnchor(anchor.topLeft(), panel);
            }
        }
    }
    QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    mainMenu->ensurePolished();
    const QSize size = mainMenu->sizeHint();
    mainMenu->popup(screen ? trayMenuPosition(anchor, screen->geometry(), screen->availableGeometry(), size)
                           : anchor.center());
}

QAction *QtStatusTray::addEntry(QMenu *menu, const MenuEntry &entry) {
    if (entry.separator) {
        menu->addSeparator();
        return nullptr;
    }
    QAction *action = menu->addAction(menuText(entry.title));
    action->setEnabled(entry.enabled);
    if (entry.hiddenWhileDisabled) {
        action->setProperty(hiddenWhileDisabledProperty, true);
        action->setVisible(entry.enabled);
    }
    action->setCheckable(entry.checkable);
    action->setChecked(entry.checked);
    if (!entry.toolTip.isEmpty()) {
        action->setToolTip(entry.toolTip);
        menu->setToolTipsVisible(true);
    }
    if (entry.command != MenuCommand::none) {
        const MenuCommand command = entry.command;
        const QVariant represented = entry.representedObject.isEmpty() ? QVariant() : QVariant(entry.representedObject);
        action->setData(represented);
        connect(action, &QAction::triggered, this, [this, action, command] {
            // The check mark follows the state the command leaves, not the click.
            if (action->isCheckable()) {
                action->setChecked(!action->isChecked());
            }
            // Queued: the command may rebuild the submenu that owns this action.
            QMetaObject::invokeMethod(
                this, [this, command, data = action->data()] { handlers.command(command, data); },
                Qt::QueuedConnection);
        });
    }
    return action;
}

void QtStatusTray::setIcon(const StatusIcon &value) {
    if (icon) {
        icon->setIcon(statusIcon(image, value));
    }
}

void QtStatusTray::setToolTip(const QString &text) {
    if (icon) {
        icon->setToolTip(text);
    }
    shownToolTip = text;
    Q_EMIT toolTipChanged(text);
}

void QtStatusTray::setTitle(MenuSlot slot, const QString &title) {
    if (QAction *action = slotActions.value(slot)) {
        action->setText(menuText(title));
    }
}

void QtStatusTray::setChecked(MenuSlot slot, bool checked) {
    if (QAction *action = slotActions.value(slot)) {
        action->setChecked(checked);
    }
}

void QtStatusTray::setEnabled(MenuSlot slot, bool enabled) {
    if (QAction *action = slotActions.value(slot)) {
        action->setEnabled(enabled);
        if (action->property(hiddenWhileDisabledProperty).toBool()) {
            action->setVisible(enabled);
        }
    }
}

void QtStatusTray::fillSubmenu(Submenu which, const QList<MenuEntry> &entries) {
    QMenu *submenu = submenus.value(which);
    if (!submenu) {
        return;
    }
    submenu->clear();
    for (const MenuEntry &entry : entries) {
        addEntry(submenu, entry);
    }
}
