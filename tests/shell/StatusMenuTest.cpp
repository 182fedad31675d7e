/*
 * Checks the status menu's texts, badge, entries and tray traffic without a real tray. The first
 * tests call countdownTexts directly with a hand-built ScheduleState and a fixed instant, so
 * nothing depends on the wall clock. The MenuTest cases drive a controller instead: they store
 * settings, launch it, advance its clock with run, act through the fake tray or the delegate, and
 * then read what the tray last received and how many calls that took. The translation table is
 * shared by the whole process, so tests that install one also remove it.
 */
#include "schedule/ControllerHarness.h"

#include "catalogue/Localization.h"
#include "shell/StatusMenu.h"

#include <gtest/gtest.h>

namespace {

const ActionID water = ActionID::water();
const ActionID eyeMask = ActionID::eyeMask();
const ActionID fruit = ActionID::fruit();
const ActionID stretch = ActionID::stretch();
// U+FE0E after the cup is the variation selector that asks for text rather than emoji
// presentation. QString compares code units, so an expected title without the selector would not
// match.
const QString cup = QStringLiteral("\u2615\uFE0E");

// The fatal assertion in SetUp keeps a test body from running without the English table, where the
// texts would be bare keys. GoogleTest calls TearDown even then, so no table is left behind for
// the tests that follow.
class English : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(installTranslations(QStringLiteral("en"))); }
    void TearDown() override { removeTranslations(); }
};

// ---------------------------------------------------------------------------------------------
// The countdown texts and the badge at one instant.

struct CountdownCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *name;
    // Seconds from now to the water plan's due time; nothing: no plan enabled.
    std::optional<double> dueIn;
    // The rows are positional aggregate initializers, so they have to spell out both flags to
    // reach the texts behind them, whatever the defaults are. Only oneTimeIn, being last, can be
    // left out of a row.
    bool paused = false;
    bool hasImage = true;
    const char *itemTitle;
    const char *buttonTitle;
    StatusIcon icon;
    const char *badge;
    const char *toolTip;
    // Seconds from now to a one-time stretch reminder from the menu; nothing: none.
    std::optional<double> oneTimeIn = std::nullopt;
};

class CountdownTest : public English, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(CountdownTest, showsWholeMinutesAndSecondsOfTheFirstEntry) {
    const CountdownCase &c = GetParam();
    const Instant now = 800000000.0;
    ScheduleState state;
    // Without a due time no water plan is entered at all, so the idle rows test a state that has
    // no enabled plan.
    if (c.dueIn) {
        state.plans[water] = ReminderPlan{true, 30, now + *c.dueIn};
    }
    // The one-time reminder competes with the water plan for first place: with water due in 14 min
    // and stretch in 44.5 s, the texts must name Stretch and show 45 s.
    if (c.oneTimeIn) {
        state.oneTimeReminders << OneTimeReminder{QUuid::createUuid(), stretch, now + *c.oneTimeIn};
    }
    // A disabled plan without a due time is present in every case. The idle rows expect "No
    // reminders scheduled" in spite of it, so it must not count as an entry.
    state.plans[fruit] = ReminderPlan{false, 90, std::nullopt};
    state.isPaused = c.paused;
    const CountdownTexts texts = countdownTexts(state, {}, now, c.hasImage);
    EXPECT_EQ(texts.itemTitle, QString::fromUtf8(c.itemTitle));
    EXPECT_EQ(texts.buttonTitle, QString::fromUtf8(c.buttonTitle));
    EXPECT_EQ(texts.icon, c.icon);
    // A paused badge and no badge both give an empty text, so this line alone could not tell them
    // apart; the icon comparison above does.
    EXPECT_EQ(badgeText(texts.icon), QString::fromUtf8(c.badge));
    EXPECT_EQ(texts.toolTip, QString::fromUtf8(c.toolTip));
}

const StatusIcon noBadge{};
const StatusIcon pausedBadge{StatusIcon::Badge::paused, 0};
// Takes the whole minutes left, not the text drawn. Zero is a valid value here, and badgeText
// turns it into "<1".
StatusIcon minutes(qint64 m) {
    return StatusIcon{StatusIcon::Badge::minutes, m};
}

// Remaining time is rounded up to whole seconds and then split: 59.2 s counts as 60 and reads 1
// min 0 s, and 99 min 58.5 s reads 99 min 59 s. Overdue time stops at zero, so -3 s reads 0 min 0
// s. The short title, badge and tool tip take their minutes from the same rounded value, so they
// agree with the item. The badge shows minutes up to 99 and hours from 100, where 100 min (1.67 h)
// becomes "2h".
INSTANTIATE_TEST_SUITE_P(
    Table, CountdownTest,
    ::testing::Values(CountdownCase{"dueIn59s6", 59.6, false, true, "Next: Bring water in 1 min 0 s", " 1 min",
                                    minutes(1), "1", "Bring water in 1 min\nRestova break reminders"},
                      CountdownCase{"dueIn59s2", 59.2, false, true, "Next: Bring water in 1 min 0 s", " 1 min",
                                    minutes(1), "1", "Bring water in 1 min\nRestova break reminders"},
                      CountdownCase{"dueIn30s", 30.0, false, true, "Next: Bring water in 0 min 30 s", " 0 min",
                                    minutes(0), "<1", "Bring water in less than a minute\nRestova break reminders"},
                      CountdownCase{"dueIn0s4", 0.4, false, true, "Next: Bring water in 0 min 1 s", " 0 min",
                                    minutes(0), "<1", "Bring water in less than a minute\nRestova break reminders"},
                      CountdownCase{"overdue3s", -3.0, false, true, "Next: Bring water in 0 min 0 s", " 0 min",
                                    minutes(0), "<1", "Bring water in less than a minute\nRestova break reminders"},
                      CountdownCase{"dueIn14min", 14 * 60.0, false, true, "Next: Bring water in 14 min 0 s", " 14 min",
                                    minutes(14), "14", "Bring water in 14 min\nRestova break reminders"},
                      CountdownCase{"paused", 59.2, true, true, "Reminders are paused", " Paused", pausedBadge, "",
                                    "Reminders are paused\nRestova break reminders"},
                      CountdownCase{"idleWithIcon", std::nullopt, false, true, "No reminders scheduled", "", noBadge,
                                    "", "No reminders scheduled\nRestova break reminders"},
                      CountdownCase{"idleWithoutIcon", std::nullopt, false, false, "No reminders scheduled", "☕︎",
                                    noBadge, "", "No reminders scheduled\nRestova break reminders"},
                      CountdownCase{"heldByTheMenusOneTimeReminder", 14 * 60.0, false, true,
                                    "Next: Stretch in 0 min 45 s", " 0 min", minutes(0), "<1",
                                    "Stretch in less than a minute\nRestova break reminders", 44.5},
                      CountdownCase{"oneTimeReminderAlone", std::nullopt, false, true, "Next: Stretch in 25 min 0 s",
                                    " 25 min", minutes(25), "25", "Stretch in 25 min\nRestova break reminders", 1500.0},
                      CountdownCase{"fiveMinutesWithoutIcon", 300.0, false, false, "Next: Bring water in 5 min 0 s",
                                    "☕︎ 5 min", minutes(5), "5", "Bring water in 5 min\nRestova break reminders"},
                      CountdownCase{"pausedWithoutIcon", std::nullopt, true, false, "Reminders are paused",
                                    "☕︎ Paused", pausedBadge, "", "Reminders are paused\nRestova break reminders"},
                      CountdownCase{"ninetyNineMinutes", 99 * 60 + 58.5, false, true,
                                    "Next: Bring water in 99 min 59 s", " 99 min", minutes(99), "99",
                                    "Bring water in 99 min\nRestova break reminders"},
                      CountdownCase{"hundredMinutes", 100 * 60.0, false, true, "Next: Bring water in 100 min 0 s",
                                    " 100 min", minutes(100), "2h", "Bring water in 100 min\nRestova break reminders"},
                      CountdownCase{"fourHours", 240 * 60.0, false, true, "Next: Bring water in 240 min 0 s",
                                    " 240 min", minutes(240), "4h", "Bring water in 240 min\nRestova break reminders"}),
    [](const auto &info) { return std::string(info.param.name); });

// Not based on the English fixture, so it installs and removes its own table. The expected
// prefixes end in the line break, which pins the whole first line of the tool tip and leaves the
// second line unchecked.
TEST(CountdownInChinese, theToolTipNamesTheActionAndTheMinutes) {
    ASSERT_TRUE(installTranslations(QStringLiteral("zh_CN")));
    const Instant now = 800000000.0;
    ScheduleState state;
    state.plans[water] = ReminderPlan{true, 30, now + 14 * 60};
    EXPECT_TRUE(countdownTexts(state, {}, now, true).toolTip.startsWith(QStringLiteral("端水提醒：14 分钟后\n")));
    // Assigning to the same key replaces the plan. With 20 s left the minutes part is 0, which
    // selects the separate "less than a minute" wording instead of a number.
    state.plans[water] = ReminderPlan{true, 30, now + 20};
    EXPECT_TRUE(countdownTexts(state, {}, now, true).toolTip.startsWith(QStringLiteral("端水提醒：不到一分钟\n")));
    removeTranslations();
}

// Water is entered first but is due later (900 s against 130.5 s), so the entry is chosen by due
// time. 130.5 s rounds up to 131 s, which is 2 min 11 s.
TEST_F(English, countdownNamesTheFirstEntryByItsTitle) {
    const Instant now = 800000000.0;
    ScheduleState state;
    state.plans[water] = ReminderPlan{true, 30, now + 900};
    state.plans[stretch] = ReminderPlan{true, 120, now + 130.5};
    EXPECT_EQ(countdownTexts(state, {}, now, true).itemTitle, QStringLiteral("Next: Stretch in 2 min 11 s"));
}

// With no table a lookup yields its key, and the key has no placeholders, so no minutes show up.
// The space between the cup and the key is therefore not part of the translated text. The table is
// removed first so that the result does not depend on which tests ran earlier.
TEST(CountdownWithoutTable, fallsBackToTheKeysAndTheChineseTitle) {
    removeTranslations();
    const Instant now = 800000000.0;
    ScheduleState state;
    state.plans[water] = ReminderPlan{true, 30, now + 61};
    const CountdownTexts texts = countdownTexts(state, {}, now, false);
    EXPECT_EQ(texts.itemTitle, QStringLiteral("schedule.countdown"));
    EXPECT_EQ(texts.buttonTitle, cup + QStringLiteral(" schedule.short"));
}

// ---------------------------------------------------------------------------------------------
// The menu as the controller builds and keeps it.

class MenuTest : public English {
protected:
    // Built with the fixture object, before SetUp installs the English table. Launching is
    // therefore left to the test bodies, which run once the table is there and can first store the
    // plans the controller should start with.
    ControllerHarness app{at("10:00:00")};
    FakeStatusTray &tray() { return *app.tray; }
};

// Turns separators into "---", so that one list comparison covers the grouping and the order of a
// menu as well as its titles.
QStringList titles(const QList<MenuEntry> &entries) {
    QStringList result;
    for (const MenuEntry &entry : entries) {
        result << (entry.separator ? QStringLiteral("---") : entry.title);
    }
    return result;
}

TEST_F(MenuTest, buildsTheMainMenuOnceWithItsSubmenusFilledFromModes) {
    app.launch();
    EXPECT_EQ(tray().buildCalls, 1);
    EXPECT_EQ(titles(tray().mainMenu),
              QStringList({"No reminders scheduled", "---", "Preview Action", "Reminder Plans…", "Pause Reminders",
                           "Hold reminders while I'm busy", "Hold reminders while I'm away", "---", "Temporary Reminder", "Clear Temporary Reminders", "---", "Launch at Login", "---",
                           "Show or Hide Actions", "Import Action Package…", "Request a Custom Action…", "---",
                           "Close Current Reminder", "Later (10 min)", "Quit Restova"}));
    // The indexes used below count separators too: "Temporary Reminder" is 8 and "Launch at Login"
    // is 11. Inserting an entry or a separator shifts every index after it.
    const QList<MenuEntry> &menu = tray().mainMenu;
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[0].slot, MenuSlot::countdown);
    EXPECT_EQ(menu[2].submenu, Submenu::preview);
    EXPECT_EQ(menu[8].submenu, Submenu::temporary);
    EXPECT_EQ(menu[13].submenu, Submenu::visibility);
    EXPECT_TRUE(menu[11].checkable);
    // Nothing was stored before launch, so this also fixes the defaults: both hold options start
    // switched on.
    EXPECT_TRUE(menu[5].checkable && menu[5].checked && menu[6].checkable && menu[6].checked);
    // One command per menu entry, in menu order. Separators, the countdown and the entries that
    // open a submenu have none. A new menu entry needs a line here as well as in the titles above,
    // because the loop below indexes this list with the menu's own size.
    const QList<MenuCommand> commands = {MenuCommand::none,
                                         MenuCommand::none,
                                         MenuCommand::none,
                                         MenuCommand::openReminderPlans,
                                         MenuCommand::togglePause,
                                         MenuCommand::toggleHoldWhileBusy,
                                         MenuCommand::toggleHoldWhileAway,
                                         MenuCommand::none,
                                         MenuCommand::none,
                                         MenuCommand::clearTemporaryReminders,
                                         MenuCommand::none,
                                         MenuCommand::toggleLoginItem,
                                         MenuCommand::none,
                                         MenuCommand::none,
                                         MenuCommand::importActionPackage,
                                         MenuCommand::requestCustomization,
                                         MenuCommand::none,
                                         MenuCommand::closeCurrentScene,
                                         MenuCommand::putOffReminder,
                                         MenuCommand::quit};
    for (int i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menu[i].command, commands[i]) << "item " << i + 1;
    }

    EXPECT_EQ(tray().submenuTitles(Submenu::preview),
              QStringList({"Bring water", "Eye mask break", "Fruit snack", "Stretch"}));
    EXPECT_EQ(tray().submenuTitles(Submenu::temporary),
              QStringList({"Water in 1 minute", "Bring water in 25 minutes", "Eye mask break in 25 minutes",
                           "Fruit snack in 25 minutes", "Stretch in 25 minutes"}));
    EXPECT_EQ(tray().submenuTitles(Submenu::visibility),
              QStringList({"Bring water", "Eye mask break", "Fruit snack", "Stretch"}));
    for (const MenuEntry &entry : tray().submenus[Submenu::visibility]) {
        EXPECT_TRUE(entry.checkable && entry.checked) << entry.title.toStdString();
    }
    // Water has two entries here, the one-minute one and the 25-minute one, so the other actions
    // sit one place further down than in the preview submenu: the eye mask is at 2, not 1. The
    // represented object is what tells the shared scheduleAction command which action was chosen.
    const QList<MenuEntry> temporary = tray().submenus[Submenu::temporary];
    EXPECT_EQ(temporary[0].command, MenuCommand::scheduleWaterOneMinute);
    EXPECT_EQ(temporary[0].representedObject, QStringLiteral("water"));
    EXPECT_EQ(temporary[2].command, MenuCommand::scheduleAction);
    EXPECT_EQ(temporary[2].representedObject, QStringLiteral("eyeMask"));
    EXPECT_EQ(tray().submenus[Submenu::preview][3].representedObject, QStringLiteral("stretch"));
}

TEST_F(MenuTest, aHiddenActionIsListedOnlyInTheVisibilitySubmenuUnchecked) {
    // The last value of the water row marks the action as hidden. Although its plan is enabled,
    // that removes both of its temporary entries, including the one-minute one.
    app.storePlans({{water, true, 30, std::nullopt, true}, {fruit, true, 90}});
    app.launch();
    EXPECT_EQ(tray().submenuTitles(Submenu::preview), QStringList({"Eye mask break", "Fruit snack", "Stretch"}));
    EXPECT_EQ(tray().submenuTitles(Submenu::temporary),
              QStringList({"Eye mask break in 25 minutes", "Fruit snack in 25 minutes", "Stretch in 25 minutes"}));
    const QList<MenuEntry> visibility = tray().submenus[Submenu::visibility];
    // Fatal, because the lines below index the list up to 3.
    ASSERT_EQ(visibility.size(), 4);
    EXPECT_EQ(visibility[0].title, QStringLiteral("Bring water"));
    EXPECT_FALSE(visibility[0].checked);
    EXPECT_TRUE(visibility[1].checked && visibility[2].checked && visibility[3].checked);
}

// The count is in the title only while something is pending: three choices give "(3)", and
// clearing brings back the plain title. Title and clear entry are checked together at both ends
// because they follow the same list.
TEST_F(MenuTest, theOneTimeTitleCountsPendingRemindersAndEnablesClear) {
    app.launch();
    EXPECT_EQ(tray().titles[MenuSlot::temporaryRoot], QStringLiteral("Temporary Reminder"));
    EXPECT_FALSE(tray().enabled[MenuSlot::clearTemporary]);
    tray().choose(MenuCommand::scheduleWaterOneMinute, QStringLiteral("water"));
    tray().choose(MenuCommand::scheduleAction, QStringLiteral("fruit"));
    tray().choose(MenuCommand::scheduleAction, QStringLiteral("stretch"));
    EXPECT_EQ(app.schedule().oneTimeReminders.size(), 3);
    EXPECT_EQ(tray().titles[MenuSlot::temporaryRoot], QStringLiteral("Temporary Reminders (3)"));
    EXPECT_TRUE(tray().enabled[MenuSlot::clearTemporary]);
    tray().choose(MenuCommand::clearTemporaryReminders);
    EXPECT_TRUE(app.schedule().oneTimeReminders.isEmpty());
    EXPECT_EQ(tray().titles[MenuSlot::temporaryRoot], QStringLiteral("Temporary Reminder"));
    EXPECT_FALSE(tray().enabled[MenuSlot::clearTemporary]);
}

// The stored plan has no due time, yet after resuming the badge counts minutes, so a due time has
// been set by then. Only the kind of badge is compared at the end, not the number.
TEST_F(MenuTest, pauseTitleFollowsThePauseFlag) {
    app.storePlans({{water, true, 30}});
    app.launch();
    tray().choose(MenuCommand::togglePause);
    EXPECT_TRUE(app.schedule().isPaused);
    EXPECT_EQ(tray().titles[MenuSlot::pause], QStringLiteral("Resume Reminders"));
    EXPECT_EQ(tray().icon, pausedBadge);
    tray().choose(MenuCommand::togglePause);
    EXPECT_EQ(tray().titles[MenuSlot::pause], QStringLiteral("Pause Reminders"));
    EXPECT_EQ(tray().icon.badge, StatusIcon::Badge::minutes);
}

TEST_F(MenuTest, openingTheMenuThreeTimesCountsThreeAndRefreshesEachTime) {
    app.storeValue(QStringLiteral("interest.menuOpenCount"), 7);
    app.launch();
    // Taken after launch, so that any read made while starting is left out and the difference
    // counts the three openings alone.
    const int readsBefore = app.loginItem.statusReads;
    for (int i = 0; i < 3; ++i) {
        tray().open();
        tray().close();
    }
    EXPECT_EQ(app.loginItem.statusReads - readsBefore, 3);
    // Reads through a store of its own on the same path, so the count must have been saved and not
    // just kept in memory: 7 stored plus 3 openings gives 10.
    QSettingsStore stored(QSettingsStore::standardPath());
    EXPECT_EQ(stored.integerForKey(QStringLiteral("interest.menuOpenCount")), 10);
    // A login status changed elsewhere shows at the next opening.
    app.loginItem.current = LoginItemStatus::enabled;
    tray().open();
    EXPECT_TRUE(tray().checks[MenuSlot::login]);
}

// Only the button title depends on the image. The tray is still sent the five-minute icon value,
// since 10:05:00 is 300 s after the harness's start.
TEST_F(MenuTest, withoutTheIconImageTheButtonTitleKeepsTheFallback) {
    app.trayImageLoads = false;
    app.storePlans({{water, true, 30, at("10:05:00")}});
    app.launch();
    EXPECT_EQ(countdownTexts(app.schedule(), {}, app.clock.now(), app.delegate->statusMenu.hasImage()).buttonTitle,
              cup + QStringLiteral(" 5 min"));
    EXPECT_EQ(tray().icon, minutes(5));
}

// ---------------------------------------------------------------------------------------------
// What reaches the tray while the program idles: a host wakes for every change.

TEST_F(MenuTest, idleSendsTheIconAndToolTipOncePerMinuteAndNoCountdownText) {
    app.storePlans({{water, true, 30, at("10:30:00")}});
    app.launch();
    const int icons = tray().iconCalls;
    const int tips = tray().toolTipCalls;
    const int titles = tray().titleCalls[MenuSlot::countdown];
    // 30 min are left at launch. One second later 1799 s remain, which reads 29 min, and the
    // minute then changes every 60 s: at 1, 61 and so on up to 541 s, ten changes ending at 20.
    // After 600 s exactly 1200 s remain, still 20 min, so an eleventh update would come only in
    // the next second.
    app.run(600);
    EXPECT_EQ(tray().iconCalls - icons, 10);
    EXPECT_EQ(tray().toolTipCalls - tips, 10);
    EXPECT_EQ(tray().titleCalls[MenuSlot::countdown] - titles, 0);
    EXPECT_EQ(tray().icon, minutes(20));
    EXPECT_EQ(tray().toolTip, QStringLiteral("Bring water in 20 min\nRestova break reminders"));
}

// The per-second tick skips making texts while the menu is closed; the tray must still show
// exactly what the texts say, second by second, across pauses, fired reminders and new ones.
TEST_F(MenuTest, aClosedMenusIconAndToolTipMatchTheCountdownEverySecond) {
    app.storePlans({{water, true, 3, at("10:02:30")}, {ActionID::stretch(), true, 5, at("10:04:10")}});
    app.launch();
    // A failed ASSERT returns from this lambda only, so it ends the current phase and the test
    // goes on with the next one. The phase and second in the message tell where the two first
    // differed.
    const auto expectMatch = [&](const char *phase, int seconds) {
        for (int second = 0; second < seconds; ++second) {
            app.run(1);
            const CountdownTexts texts = countdownTexts(app.schedule(), {}, app.clock.now(), true);
            ASSERT_EQ(tray().icon, texts.icon) << phase << " +" << second << " s";
            ASSERT_EQ(tray().toolTip, texts.toolTip) << phase << " +" << second << " s";
        }
    };
    expectMatch("counting down", 100);
    // The pause runs from second 100 to second 170 and so covers 10:02:30, the water plan's stored
    // due time. The comparison thus also covers a due time passing while reminders are paused.
    app.delegate->togglePause();
    expectMatch("paused", 70);
    app.delegate->togglePause();
    expectMatch("resumed, through the water reminder", 260);
    app.delegate->scheduleWaterOneMinute();
    expectMatch("one-time reminder", 130);
    app.delegate->clearTemporaryReminders();
    expectMatch("cleared", 30);
    // Makes sure that at least one reminder really opened a scene; otherwise the phases above
    // might have compared nothing but plain counting.
    EXPECT_FALSE(app.scenes.opened.empty());
}

TEST_F(MenuTest, theCountdownItemFollowsTheClockWhileTheMenuIsOpenForAtMostAMinute) {
    app.storePlans({{water, true, 30, at("10:30:00")}});
    app.launch();
    tray().open();
    EXPECT_EQ(tray().titles[MenuSlot::countdown], QStringLiteral("Next: Bring water in 30 min 0 s"));
    const int opened = tray().titleCalls[MenuSlot::countdown];
    app.run(5);
    EXPECT_EQ(tray().titles[MenuSlot::countdown], QStringLiteral("Next: Bring water in 29 min 55 s"));
    EXPECT_EQ(tray().titleCalls[MenuSlot::countdown] - opened, 5);
    tray().close();
    app.run(30);
    EXPECT_EQ(tray().titleCalls[MenuSlot::countdown] - opened, 5);

    // A host that never says the menu closed: the item stops after a minute.
    tray().open();
    // Read after opening, so the title sent by the opening itself is not counted. 35 s have passed
    // since launch, which leaves 1765 s, or 29 min 25 s.
    const int reopened = tray().titleCalls[MenuSlot::countdown];
    EXPECT_EQ(tray().titles[MenuSlot::countdown], QStringLiteral("Next: Bring water in 29 min 25 s"));
    app.run(180);
    // Updates come in seconds 1 to 59 after the opening and then stop, though the clock runs on
    // for 180 s. The last text therefore belongs to 1765 - 59 = 1706 s, or 28 min 26 s.
    EXPECT_EQ(tray().titleCalls[MenuSlot::countdown] - reopened, 59);
    EXPECT_EQ(tray().titles[MenuSlot::countdown], QStringLiteral("Next: Bring water in 28 min 26 s"));
}

TEST_F(MenuTest, aChangeWhileTheMenuIsClosedStillUpdatesTheCountdownItem) {
    app.launch();
    app.run(5);
    EXPECT_EQ(tray().titles[MenuSlot::countdown], QStringLiteral("No reminders scheduled"));
    // A change to the schedule sends the countdown title at once, even with the menu closed; only
    // the ticking is held back. The 120 s run below goes past the reminder's one-minute due time
    // and still expects no further title.
    app.delegate->scheduleWaterOneMinute();
    EXPECT_EQ(tray().titles[MenuSlot::countdown], QStringLiteral("Next: Bring water in 1 min 0 s"));
    const int pushed = tray().titleCalls[MenuSlot::countdown];
    app.run(120);
    EXPECT_EQ(tray().titleCalls[MenuSlot::countdown], pushed);
}

TEST_F(MenuTest, refreshingAnUnchangedMenuSendsNothing) {
    app.launch();
    // One opening and closing comes first, so that whatever these send is already in the call log.
    // After that, neither a refresh nor a rebuild of the submenus may add a call while nothing has
    // changed; the message lists the calls that were added.
    tray().open();
    tray().close();
    const qsizetype before = tray().calls.size();
    app.delegate->refreshMenu();
    app.delegate->rebuildActionMenus();
    EXPECT_EQ(tray().calls.size(), before) << tray().calls.mid(before).join(QLatin1Char(' ')).toStdString();
}

} // namespace
