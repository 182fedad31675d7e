#include "desktop/qt/QtStatusTray.h"
#include "shell/StatusMenu.h"
#include "shell/TrayMenuPlacement.h"

#include "support/fakes/FakePanelProbe.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Chosen {
    MenuCommand command;
    QVariant represented;
};

class QtTray : public ::testing::Test {
protected:
    void SetUp() override {
        StatusTray::Handlers handlers;
        handlers.command = [this](MenuCommand command, const QVariant &represented) {
            chosen << Chosen{command, represented};
        };
        handlers.menuWillOpen = [this] { ++opened; };
        handlers.menuDidClose = [this] { ++closed; };
        handlers.submenuWillOpen = [this](Submenu which) { openedSubmenus << which; };
        tray.build(mainMenuEntries(), handlers);
    }
    QAction *mainAction(int index) const { return tray.menu()->actions().at(index); }
    QMenu *submenu(int index) const { return mainAction(index)->menu(); }

    QtStatusTray tray;
    QList<Chosen> chosen;
    int opened = 0;
    int closed = 0;
    QList<Submenu> openedSubmenus;
};

TEST_F(QtTray, saysWhichSubmenuIsAboutToShow) {
    Q_EMIT submenu(13)->aboutToShow();
    Q_EMIT submenu(2)->aboutToShow();
    Q_EMIT submenu(8)->aboutToShow();
    EXPECT_EQ(openedSubmenus, (QList<Submenu>{Submenu::visibility, Submenu::preview, Submenu::temporary}));
    EXPECT_EQ(opened, 0);
}

TEST_F(QtTray, buildsTheItemsOnceAndChangesThemInPlace) {
    const QList<QAction *> actions = tray.menu()->actions();
    ASSERT_EQ(actions.size(), 20);
    EXPECT_TRUE(actions[1]->isSeparator() && actions[7]->isSeparator() && actions[10]->isSeparator() &&
                actions[12]->isSeparator() && actions[16]->isSeparator());
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[9]->isEnabled());
    EXPECT_TRUE(actions[11]->isCheckable());
    EXPECT_TRUE(actions[5]->isCheckable() && actions[5]->isChecked() && actions[6]->isCheckable() &&
                actions[6]->isChecked());
    EXPECT_TRUE(actions[2]->menu() && actions[8]->menu() && actions[13]->menu());

    tray.setTitle(MenuSlot::countdown, QStringLiteral("Next: Stretch in 2 min 11 s"));
    tray.setEnabled(MenuSlot::clearTemporary, true);
    tray.setChecked(MenuSlot::login, true);
    tray.setChecked(MenuSlot::holdWhileAway, false);
    EXPECT_EQ(tray.menu()->actions(), actions);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Next: Stretch in 2 min 11 s"));
    EXPECT_TRUE(actions[9]->isEnabled());
    EXPECT_TRUE(actions[11]->isChecked());
    EXPECT_FALSE(actions[6]->isChecked());
    EXPECT_TRUE(actions[5]->isChecked());
}

TEST_F(QtTray, submenusAreEmptiedAndRefilled) {
    tray.fillSubmenu(Submenu::visibility, {MenuEntry{.title = QStringLiteral("Tom & Jerry"),
                                                     .command = MenuCommand::toggleVisibility,
                                                     .representedObject = QStringLiteral("water"),
                                                     .checkable = true,
                                                     .checked = true}});
    tray.fillSubmenu(Submenu::visibility, {MenuEntry{.title = QStringLiteral("A & B"),
                                                     .command = MenuCommand::toggleVisibility,
                                                     .representedObject = QStringLiteral("fruit"),
                                                     .checkable = true,
                                                     .checked = false},
                                           MenuEntry{.title = QStringLiteral("Stretch"),
                                                     .command = MenuCommand::toggleVisibility,
                                                     .representedObject = QStringLiteral("stretch"),
                                                     .checkable = true,
                                                     .checked = true}});
    const QList<QAction *> items = submenu(13)->actions();
    ASSERT_EQ(items.size(), 2);
    // Shown as written: the ampersand is not taken for a keyboard mnemonic.
    EXPECT_EQ(items[0]->iconText(), QStringLiteral("A & B"));
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
}

TEST_F(QtTray, choosingAnItemRunsItsCommandAfterTheMenuIsDoneWithIt) {
    tray.fillSubmenu(Submenu::visibility, {MenuEntry{.title = QStringLiteral("Bring water"),
                                                     .command = MenuCommand::toggleVisibility,
                                                     .representedObject = QStringLiteral("water"),
                                                     .checkable = true,
                                                     .checked = true}});
    QAction *water = submenu(13)->actions().first();
    water->trigger();
    // The check mark waits for the state the command leaves; the command may rebuild this submenu.
    EXPECT_TRUE(water->isChecked());
    EXPECT_TRUE(chosen.isEmpty());
    QTest::qWait(10);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].command, MenuCommand::toggleVisibility);
    EXPECT_EQ(chosen[0].represented, QVariant(QStringLiteral("water")));

    mainAction(19)->trigger();
    mainAction(11)->trigger();
    QTest::qWait(10);
    ASSERT_EQ(chosen.size(), 3);
    EXPECT_EQ(chosen[1].command, MenuCommand::quit);
    EXPECT_FALSE(chosen[1].represented.isValid());
    EXPECT_EQ(chosen[2].command, MenuCommand::toggleLoginItem);
    EXPECT_FALSE(mainAction(11)->isChecked());
}

// Where the host does not say where the icon is, the compositor's survey places the menu by the panel;
// a second click while the survey runs asks nothing more; a survey that did not find the pointer leaves
// the place to the program's own view of the screen.
TEST(QtTrayOverNativePanels, opensTheMenuWhereTheCompositorsSurveySays) {
    FakePanelProbe probe;
    probe.holdAnswers = true;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    probe.outputs = {{screen, screen.size() - QSize(0, 26), screen.topRight() + QPoint(-18, 12)}};
    QtStatusTray tray(&probe);
    StatusTray::Handlers handlers;
    handlers.command = [](MenuCommand, const QVariant &) {};
    handlers.menuWillOpen = [] {};
    handlers.menuDidClose = [] {};
    handlers.submenuWillOpen = [](Submenu) {};
    tray.build(mainMenuEntries(), handlers);

    Q_EMIT tray.trayIcon()->activated(QSystemTrayIcon::Trigger);
    Q_EMIT tray.trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(probe.surveys, 1);
    EXPECT_FALSE(tray.menu()->isVisible()) << "the menu opened before the compositor answered";
    probe.answer();
    ASSERT_TRUE(tray.menu()->isVisible());
    EXPECT_EQ(tray.menu()->pos(), trayMenuPositionFromSurvey(probe.outputs, tray.menu()->sizeHint()));
    EXPECT_EQ(tray.menu()->pos().y(), screen.top() + 26) << "not below the bar";
    tray.menu()->hide();

    probe.holdAnswers = false;
    probe.outputs.front().pointer.reset();
    Q_EMIT tray.trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(probe.surveys, 2);
    EXPECT_TRUE(tray.menu()->isVisible()) << "no menu without the pointer's place";
}

TEST_F(QtTray, openingAndClosingTheMenuAreReported) {
    tray.menu()->popup(QPoint(10, 10));
    EXPECT_EQ(opened, 1);
    tray.menu()->hide();
    EXPECT_EQ(closed, 1);
}

} // namespace

namespace {

// A menu opened from the icon goes beside the panel, never over it, and stays on the free area.
struct PlacementCase {
    const char *name;
    QRect anchor;
    QRect available;
    QPoint expected;
};

const QRect wholeScreen(0, 0, 1920, 1080);
const QSize menuSize(300, 400);

class TrayMenuPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(TrayMenuPlacement, opensBesideThePanelOnTheFreeArea) {
    const PlacementCase &c = GetParam();
    const QPoint position = trayMenuPosition(c.anchor, wholeScreen, c.available, menuSize);
    EXPECT_EQ(position, c.expected);
    const QRect menu(position, menuSize);
    EXPECT_TRUE(c.available.contains(menu)) << "menu leaves the free area";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayMenuPlacement,
    ::testing::Values(
        // A 28-pixel panel along the top: the menu hangs below it, its right edge on the screen's.
        PlacementCase{"topPanelIconAtTheRight", QRect(1880, 2, 24, 24), QRect(0, 28, 1920, 1052), QPoint(1620, 28)},
        PlacementCase{"topPanelClickOnly", QRect(900, 10, 1, 1), QRect(0, 28, 1920, 1052), QPoint(900, 28)},
        // Along the bottom: the menu stands on it.
        PlacementCase{"bottomPanel", QRect(1700, 1056, 24, 24), QRect(0, 0, 1920, 1052), QPoint(1620, 652)},
        PlacementCase{"leftPanel", QRect(4, 500, 24, 24), QRect(32, 0, 1888, 1080), QPoint(32, 500)},
        PlacementCase{"rightPanelNearTheBottom", QRect(1892, 1000, 24, 24), QRect(0, 0, 1888, 1080), QPoint(1588, 680)},
        // A panel that reserves nothing: the nearest edge counts, below the icon.
        PlacementCase{"unreservedTopPanel", QRect(1000, 0, 24, 24), wholeScreen, QPoint(1000, 24)},
        PlacementCase{"unreservedBottomPanel", QRect(1000, 1056, 24, 24), wholeScreen, QPoint(1000, 656)},
        // A click near the left end of an unreserved top panel, widened across the panel.
        PlacementCase{"clickOnAnUnreservedTopPanel", trayClickAnchor(QPoint(12, 13), QRect(0, 0, 1920, 29)),
                      wholeScreen, QPoint(12, 29)},
        PlacementCase{"clickOnAnUnreservedRightPanel", trayClickAnchor(QPoint(1900, 500), QRect(1880, 0, 40, 1080)),
                      wholeScreen, QPoint(1580, 500)}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
