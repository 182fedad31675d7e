#include "catalogue/Localization.h"
#include "desktop/qt/MenuWindow.h"
#include "desktop/session/TrayHostWatcher.h"
#include "presentation/render/CompanionAnimation.h"

#include <QAction>
#include <QRectF>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// ---------------------------------------------------------------------------------------------
// The window that holds the menu when there is no tray.

TEST(MenuWindow, holdsTheGivenMenuBehindOneButton) {
    QMenu menu;
    QAction *quit = menu.addAction(QStringLiteral("Quit"));
    int triggered = 0;
    QObject::connect(quit, &QAction::triggered, [&triggered] { ++triggered; });

    MenuWindow window(&menu);
    EXPECT_EQ(window.windowTitle(), localizedText(QStringLiteral("app.noTray.title")));
    EXPECT_FALSE(window.windowTitle().isEmpty());
    QToolButton *button = window.menuButton();
    EXPECT_EQ(button->text(), localizedText(QStringLiteral("app.noTray.menu")));
    EXPECT_EQ(button->menu(), &menu);
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    const auto labels = window.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
        return label->text() == localizedText(QStringLiteral("app.noTray.hint"));
    }));
    const auto *guidance = window.findChild<QLabel *>(QStringLiteral("guidance"));
    ASSERT_TRUE(guidance);
    EXPECT_EQ(guidance->text(), localizedText(QStringLiteral("app.noTray.guidance")));
    EXPECT_TRUE(guidance->text().contains(QStringLiteral("Reminder Plans"))) << guidance->text().toStdString();

    window.bringForward();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool menuShown = false;
    QTimer::singleShot(0, &menu, [&] {
        menuShown = menu.isVisible();
        quit->trigger();
        menu.close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(menuShown) << "the button did not open the menu";
    EXPECT_EQ(triggered, 1);
}

TEST(MenuWindow, saysHowToGetATrayWhenTheDesktopNeedsAnExtension) {
    QMenu menu;
    const QString howTo = localizedText(QStringLiteral("app.noTray.extension"));
    ASSERT_TRUE(howTo.contains(QLatin1String("gnome-shell-extension-appindicator")));
    MenuWindow window(&menu, howTo);
    const QString hint = localizedText(QStringLiteral("app.noTray.hint"));
    QLabel *hintLabel = nullptr;
    QLabel *howToLabel = nullptr;
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (label->text() == hint) {
            hintLabel = label;
        } else if (label->text() == howTo) {
            ASSERT_FALSE(howToLabel) << "the line is there twice";
            howToLabel = label;
        }
    }
    ASSERT_TRUE(hintLabel && howToLabel);
    // Right under the hint.
    EXPECT_EQ(window.layout()->indexOf(howToLabel), window.layout()->indexOf(hintLabel) + 1);
}

TEST(MenuWindow, showingWithoutFocusLeavesLaterBringForwardActivating) {
    QMenu menu;
    MenuWindow window(&menu);
    window.showWithoutFocus();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.testAttribute(Qt::WA_ShowWithoutActivating)) << "later showings would never activate it";
}

// What comes next, as the tray's tool tip says it, above the button.
TEST(MenuWindow, showsTheCountdownLineOfTheToolTip) {
    QMenu menu;
    MenuWindow window(&menu);
    auto *countdown = window.findChild<QLabel *>(QStringLiteral("countdown"));
    ASSERT_TRUE(countdown);
    window.setCountdown(QStringLiteral("Bring water in 14 min\nRestova break reminders"));
    EXPECT_EQ(countdown->text(), QStringLiteral("Bring water in 14 min"));
    EXPECT_EQ(countdown->accessibleName(), QStringLiteral("Bring water in 14 min"));
    window.setCountdown(QStringLiteral("Reminders are paused\nRestova break reminders"));
    EXPECT_EQ(countdown->text(), QStringLiteral("Reminders are paused"));
    // The line sits between the guidance and the button.
    window.bringForward();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_LT(window.findChild<QLabel *>(QStringLiteral("guidance"))->geometry().bottom(), countdown->geometry().top());
    EXPECT_LT(countdown->geometry().bottom(), window.menuButton()->geometry().top());
}

// A rectangle of the 1920×1080 movie where a companion fills the screen, as reminders show it (aspect fill).
QRect onScreen(const QRect &screen, const QRect &inMovie) {
    const double scale = std::max(double(screen.width()) / movieSize.width(), double(screen.height()) / movieSize.height());
    const QPointF origin(screen.x() + (screen.width() - movieSize.width() * scale) / 2,
                         screen.y() + (screen.height() - movieSize.height() * scale) / 2);
    return QRectF(origin + QPointF(inMovie.topLeft()) * scale, QSizeF(inMovie.size()) * scale).toAlignedRect();
}

struct PlaceCase {
    const char *name;
    QRect screen;
    QRect free; // less the panels
};

class MenuWindowPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// The companion is drawn above every window: the menu window must stand where none stands, or its text is hidden
// behind the figure (as it was in the lower-right corner, where the built-in figure stands).
TEST_P(MenuWindowPlaceTest, standsWhereNoCompanionStands) {
    const PlaceCase &place = GetParam();
    QMenu menu;
    MenuWindow window(&menu, QStringLiteral("One more line saying how this desktop gets a tray."));
    window.adjustSize();
    const int margin = window.fontMetrics().height();
    const QRect at(menuWindowPlace(place.free, window.size(), margin), window.size());
    EXPECT_TRUE(place.free.contains(at)) << "off the free area";
    EXPECT_FALSE(at.intersects(onScreen(place.screen, stageRect))) << "over the built-in figure";
    // A package's character stands on the floor of the kept area, up to half the movie's height.
    const QRect floorHalf(keptArea.left(), keptArea.bottom() + 1 - movieSize.height() / 2, keptArea.width(),
                          movieSize.height() / 2);
    EXPECT_FALSE(at.intersects(onScreen(place.screen, floorHalf))) << "over a package's character";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, MenuWindowPlaceTest,
    ::testing::Values(PlaceCase{"fullHd", QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},
                      PlaceCase{"waylandLegOutput", QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 720)},
                      PlaceCase{"fiveByFourWithBottomPanel", QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 996)},
                      PlaceCase{"laptopWithTopBar", QRect(0, 0, 1366, 768), QRect(0, 32, 1366, 736)},
                      PlaceCase{"ultrawideSecond", QRect(1920, 0, 2560, 1080), QRect(1920, 0, 2560, 1080)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MenuWindow, closingOnlyHidesItAndBringForwardShowsItAgain) {
    QMenu menu;
    MenuWindow window(&menu);
    window.bringForward();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));
    window.showMinimized();
    window.bringForward();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

// ---------------------------------------------------------------------------------------------
// The arguments of the restarted program.

struct RestartCase {
    const char *name;
    QStringList arguments;
    QStringList expected;
};

class RestartArgumentsTest : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartArgumentsTest, dropsTheSwitchesThatActOnce) {
    EXPECT_EQ(restartArguments(GetParam().arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestartArgumentsTest,
                         ::testing::Values(RestartCase{"programOnly", {"/usr/bin/restova"}, {"/usr/bin/restova"}},
                                           RestartCase{"previewsDropped",
                                                       {"/usr/bin/restova", "--preview-water", "--preview-mask",
                                                        "--preview-fruit", "--preview-stretch"},
                                                       {"/usr/bin/restova"}},
                                           RestartCase{"smokeDropped", {"restova", "--smoke"}, {"restova"}},
                                           RestartCase{"dockKept",
                                                       {"restova", "--icon-preview-dock", "--preview-fruit"},
                                                       {"restova", "--icon-preview-dock"}},
                                           RestartCase{"othersKeptInOrder",
                                                       {"restova", "--preview-water=1", "-x"},
                                                       {"restova", "--preview-water=1", "-x"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The restart for a new tray host waits for the scene on screen to close.

TEST(TrayRestart, restartsAtOnceBetweenScenesAndAfterTheSceneOtherwise) {
    bool sceneShown = true;
    QStringList steps;
    TrayRestart restart({"/usr/bin/restova", "--preview-water", "--icon-preview-dock"},
                        [&sceneShown] { return sceneShown; }, [&steps] { steps << "release"; },
                        [&steps] { steps << "reclaim"; });
    QStringList replacedWith;
    restart.replaceProcess = [&](const QStringList &arguments) {
        steps << "replace";
        replacedWith = arguments;
        return QStringLiteral("Exec format error");
    };
    restart.request(QStringLiteral("XEmbed"));
    QTest::qWait(1500);
    EXPECT_TRUE(steps.isEmpty()) << "restarted while a scene was on screen";
    sceneShown = false;
    QTest::qWait(1500);
    EXPECT_EQ(steps, (QStringList{"release", "replace", "reclaim"}));
    EXPECT_EQ(replacedWith, (QStringList{"/usr/bin/restova", "--icon-preview-dock"}));
    QTest::qWait(1200);
    EXPECT_EQ(steps.size(), 3) << "a failed restart was tried again";
}

} // namespace
