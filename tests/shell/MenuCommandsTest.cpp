#include "schedule/ControllerHarness.h"

#include "catalogue/Localization.h"
#include "shell/MenuCommands.h"
#include "shell/StatusMenu.h"

#include <gtest/gtest.h>

namespace {

const ActionID water = ActionID::water();
const ActionID eyeMask = ActionID::eyeMask();
const ActionID fruit = ActionID::fruit();
const ActionID stretch = ActionID::stretch();

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(installTranslations(QStringLiteral("en"))); }
    void TearDown() override { removeTranslations(); }
    ControllerHarness app{at("10:00:00")};
    FakeStatusTray &tray() { return *app.tray; }
};

// ---------------------------------------------------------------------------------------------
// Previews.

TEST_F(CommandTest, previewShowsTheActionAtOnceWithoutMarkingItScheduled) {
    app.launch();
    tray().choose(MenuCommand::previewAction, QStringLiteral("fruit"));
    EXPECT_EQ(app.shownModes(), QStringList({"fruit"}));
    EXPECT_FALSE(app.schedule().displayingScheduledReminder);
    const auto lastShown = app.schedule().lastShownAt;
    tray().choose(MenuCommand::closeCurrentScene);
    EXPECT_EQ(app.scenes.openCount(), 0);
    EXPECT_EQ(app.schedule().lastShownAt, lastShown);
}

TEST_F(CommandTest, aSenderWithoutAnActionDoesNothing) {
    app.launch();
    const ScheduleState before = app.schedule();
    const int syncs = app.store->syncs;
    for (const QVariant &represented : {QVariant(), QVariant(QStringLiteral("mask")), QVariant(QStringLiteral("Water")),
                                        QVariant(42), QVariant(QByteArray("water"))}) {
        app.delegate->previewAction(represented);
        app.delegate->toggleVisibility(represented);
        app.delegate->scheduleAction(represented);
    }
    EXPECT_TRUE(app.scenes.opened.empty());
    EXPECT_EQ(app.schedule().hiddenModes, before.hiddenModes);
    EXPECT_TRUE(app.schedule().oneTimeReminders.isEmpty());
    EXPECT_EQ(app.store->syncs, syncs);
}

// ---------------------------------------------------------------------------------------------
// Showing and hiding actions.

TEST_F(CommandTest, hidingTheActionOnScreenClosesItsSceneAndHidingAnotherLeavesIt) {
    app.launch();
    tray().choose(MenuCommand::previewAction, QStringLiteral("water"));
    ASSERT_EQ(app.scenes.openCount(), 1);
    tray().choose(MenuCommand::toggleVisibility, QStringLiteral("fruit"));
    EXPECT_EQ(app.scenes.openCount(), 1);
    tray().choose(MenuCommand::toggleVisibility, QStringLiteral("water"));
    EXPECT_EQ(app.scenes.openCount(), 0);
    EXPECT_FALSE(app.delegate->scene.displayedMode.has_value());
}

TEST_F(CommandTest, hidingWaterDropsItsOneTimeRemindersAndKeepsTheOthers) {
    app.storePlans({{water, true, 30}, {fruit, true, 90}});
    app.launch();
    tray().choose(MenuCommand::scheduleWaterOneMinute, QStringLiteral("water"));
    tray().choose(MenuCommand::scheduleAction, QStringLiteral("fruit"));
    tray().choose(MenuCommand::scheduleAction, QStringLiteral("water"));
    ASSERT_EQ(app.schedule().oneTimeReminders.size(), 3);
    tray().choose(MenuCommand::toggleVisibility, QStringLiteral("water"));
    ASSERT_EQ(app.schedule().oneTimeReminders.size(), 1);
    EXPECT_EQ(app.schedule().oneTimeReminders.first().mode, fruit);
    EXPECT_EQ(tray().titles[MenuSlot::temporaryRoot], QStringLiteral("Temporary Reminders (1)"));
    EXPECT_FALSE(app.schedule().plans[water].enabled);
    EXPECT_FALSE(app.schedule().plans[water].dueAt.has_value());
    EXPECT_TRUE(app.schedule().plans[fruit].enabled);
    EXPECT_EQ(storedDifference(app.schedule()), QString());
    EXPECT_TRUE(readStoredSchedule().plans->first().hidden.value_or(false));
}

TEST_F(CommandTest, hidingAndShowingStretchAgainLeavesItsPlanOff) {
    app.storePlans({{water, true, 30}, {eyeMask, true, 45}, {fruit, true, 90}, {stretch, true, 120}});
    app.launch();
    ASSERT_TRUE(app.schedule().plans[stretch].enabled);
    tray().choose(MenuCommand::toggleVisibility, QStringLiteral("stretch"));
    EXPECT_FALSE(tray().submenuTitles(Submenu::preview).contains(QStringLiteral("Stretch")));
    EXPECT_FALSE(tray().submenus[Submenu::visibility][3].checked);
    tray().choose(MenuCommand::toggleVisibility, QStringLiteral("stretch"));
    EXPECT_TRUE(tray().submenus[Submenu::visibility][3].checked);
    EXPECT_TRUE(tray().submenuTitles(Submenu::preview).contains(QStringLiteral("Stretch")));
    EXPECT_TRUE(tray().submenuTitles(Submenu::temporary).contains(QStringLiteral("Stretch in 25 minutes")));
    EXPECT_FALSE(app.schedule().plans[stretch].enabled);
    EXPECT_FALSE(app.schedule().plans[stretch].dueAt.has_value());
    EXPECT_TRUE(app.schedule().hiddenModes.isEmpty());
    EXPECT_EQ(storedDifference(app.schedule()), QString());
}

TEST_F(CommandTest, hidingAnActionWithoutAPlanChangesOnlyTheHiddenSetAndTheMenus) {
    app.launch();
    ScheduleState &state = app.schedule();
    const ActionID custom = ActionID::custom(QUuid(QStringLiteral("{0000000a-0000-4000-8000-000000000000}")));
    state.modes << custom;
    const auto plans = state.plans;
    hideAction(state, custom);
    EXPECT_EQ(state.plans, plans);
    EXPECT_TRUE(state.hiddenModes.contains(custom));
}

// ---------------------------------------------------------------------------------------------
// Launch at login.

TEST_F(CommandTest, loginItemTogglesAndTheCheckMarkFollows) {
    app.launch();
    EXPECT_FALSE(tray().checks[MenuSlot::login]);
    tray().choose(MenuCommand::toggleLoginItem);
    EXPECT_EQ(app.loginItem.registerCalls, 1);
    EXPECT_TRUE(tray().checks[MenuSlot::login]);
    tray().choose(MenuCommand::toggleLoginItem);
    EXPECT_EQ(app.loginItem.unregisterCalls, 1);
    EXPECT_FALSE(tray().checks[MenuSlot::login]);
    EXPECT_TRUE(app.alerts.shown.isEmpty());
    EXPECT_EQ(app.loginItem.settingsOpened, 0);
}

TEST_F(CommandTest, aFailedLoginChangeShowsTheSystemErrorAndLeavesTheMenu) {
    app.launch();
    app.loginItem.failure = QStringLiteral("Cannot write “/x/io.velmora.Restova.desktop”: Permission denied");
    const qsizetype pushes = tray().calls.size();
    tray().choose(MenuCommand::toggleLoginItem);
    EXPECT_EQ(app.alerts.shown, QStringList({app.loginItem.failure}));
    EXPECT_EQ(tray().calls.size(), pushes);
    EXPECT_FALSE(tray().checks[MenuSlot::login]);
}

TEST_F(CommandTest, registeringThatNeedsApprovalOpensTheSettings) {
    app.launch();
    app.loginItem.statusAfterRegister = LoginItemStatus::requiresApproval;
    tray().choose(MenuCommand::toggleLoginItem);
    EXPECT_EQ(app.loginItem.settingsOpened, 1);
    EXPECT_FALSE(tray().checks[MenuSlot::login]);
    EXPECT_TRUE(app.alerts.shown.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The web page.

struct UrlCase {
    const char *name;
    const char *base;
    QStringList localizations;
    const char *expected; // empty: nothing is opened
};

class CustomizationUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(CustomizationUrlTest, opensOnlyHttpsWithLangAndFragment) {
    const UrlCase &c = GetParam();
    const auto url = customizationURL(QString::fromUtf8(c.base), c.localizations);
    if (*c.expected == '\0') {
        EXPECT_FALSE(url.has_value()) << url->toString().toStdString();
    } else {
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CustomizationUrlTest,
                         ::testing::Values(UrlCase{"keepsOtherItemsAndReplacesLang",
                                                   "https://restova.example/custom?lang=ja&ref=menu",
                                                   {"en"},
                                                   "https://restova.example/custom?ref=menu&lang=en#custom"},
                                           UrlCase{"plainAddress",
                                                   "https://restova.example/custom-actions",
                                                   {"zh_CN", "en"},
                                                   "https://restova.example/custom-actions?lang=zh-CN#custom"},
                                           UrlCase{"noLocalizations",
                                                   "https://restova.example/a",
                                                   {},
                                                   "https://restova.example/a?lang=en#custom"},
                                           UrlCase{"replacesAFragment",
                                                   "https://restova.example/a?x=1%262&lang=zh#top",
                                                   {"en"},
                                                   "https://restova.example/a?x=1%262&lang=en#custom"},
                                           UrlCase{"everyLangDropped",
                                                   "https://restova.example/?lang=a&lang=b",
                                                   {"en"},
                                                   "https://restova.example/?lang=en#custom"},
                                           UrlCase{"http", "http://restova.example/custom", {"en"}, ""},
                                           UrlCase{"upperCaseScheme", "HTTPS://restova.example/custom", {"en"}, ""},
                                           UrlCase{"noScheme", "restova.example/custom", {"en"}, ""},
                                           UrlCase{"otherScheme", "file:///etc/passwd", {"en"}, ""},
                                           UrlCase{"doesNotParse", "https://exa mple.com/", {"en"}, ""},
                                           UrlCase{"empty", "", {"en"}, ""}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommandTest, theWebPageOpensTheBuiltInAddressInTheBrowser) {
    app.launch();
    tray().choose(MenuCommand::requestCustomization);
    ASSERT_EQ(app.urls.opened.size(), 1);
    const QUrl opened = app.urls.opened.first();
    EXPECT_EQ(opened.scheme(), QStringLiteral("https"));
    EXPECT_EQ(opened.fragment(), QStringLiteral("custom"));
    EXPECT_TRUE(opened.query().contains(QStringLiteral("lang=")));
    EXPECT_TRUE(opened.toString().startsWith(customizationBaseAddress()));
}

TEST(CustomizationPage, thePlaceholderAndAddressesThatOpenNothingCountAsNoPage) {
    EXPECT_FALSE(hasCustomizationPage(QStringLiteral("https://restova.example/custom-actions")));
    EXPECT_FALSE(hasCustomizationPage(QStringLiteral("http://packager.example/restova")));
    EXPECT_FALSE(hasCustomizationPage(QString()));
    EXPECT_TRUE(hasCustomizationPage(QStringLiteral("https://packager.example/restova")));
}

TEST(CustomizationPage, theMenuItemStaysInPlaceDisabledWithAReasonWhenTheBuildHasNoPage) {
    ASSERT_TRUE(installTranslations(QStringLiteral("en")));
    const QList<MenuEntry> entries = mainMenuEntries();
    const auto item = std::find_if(entries.begin(), entries.end(), [](const MenuEntry &entry) {
        return entry.command == MenuCommand::requestCustomization;
    });
    ASSERT_NE(item, entries.end());
    EXPECT_EQ(item - entries.begin(), 15);
    EXPECT_EQ(item->title, QStringLiteral("Request a Custom Action…"));
    EXPECT_EQ(item->enabled, hasCustomizationPage());
    if (hasCustomizationPage()) {
        EXPECT_TRUE(item->toolTip.isEmpty());
    } else {
        EXPECT_TRUE(item->toolTip.contains(QStringLiteral("-DRESTOVA_CUSTOMIZATION_URL=")))
            << item->toolTip.toStdString();
    }
    removeTranslations();
}

// ---------------------------------------------------------------------------------------------
// Quit.

TEST_F(CommandTest, quitAsksToTerminateAndWritesNothing) {
    app.launch();
    const int writes = app.store->writes;
    tray().choose(MenuCommand::quit);
    EXPECT_EQ(app.application.terminateCalls, 1);
    app.delegate->applicationWillTerminate();
    EXPECT_EQ(app.store->writes, writes);
}

} // namespace
