// The history tab from a fixture week in a real store: the picture, its words for a screen reader,
// the keyboard, the week back and forth, both languages and both palettes (screenshots kept).
#include "catalogue/Localization.h"
#include "editor/HistoryPage.h"
#include "editor/HistoryWeekView.h"
#include "editor/PlanEditorWindow.h"
#include "history/HistoryFixtures.h"
#include "support/fakes/FakeClock.h"
#include "storage/SqliteHistoryStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Wednesday 6 January 2027, 15:00 local time.
Instant localTime(int day, int hour, int minute = 0) {
    // Month and year are fixed, so only the day of January 2027 varies: localTime(6, 15) is the
    // moment the fixture's clock shows. QDateTime without a zone means local time, so the dates
    // expected below hold in whatever time zone the tests run.
    return instantFromDateTime(QDateTime(QDate(2027, 1, day), QTime(hour, minute)));
}

// Dereferenced unchecked, so the text must be one that fromRawValue accepts. source() gives no
// title for this action, which is why its raw value is what the Tuesday bar is expected to say.
const ActionID imported = *ActionID::fromRawValue(QStringLiteral("custom-6f1c2a7e-8b3d-4c5e-9f00-112233445566"));

// Monday: water 3 closed, 1 later, 1 missed while away; stretch 2 confirmed. Tuesday: the imported
// action once, interrupted. Wednesday (today): water 4 (1 later), stretch 2, 1 water missed while away.
void fillFixtureWeek(HistoryStore &store) {
    // The action's raw value goes in as the last argument too, so the imported action has a
    // readable text without a title.
    auto add = [&](int day, int hour, ReminderEnding ending, const ActionID &action) {
        store.add(fixtureRecord(localTime(day, hour), ending, action, action.rawValue()));
    };
    for (int hour : {9, 10, 11}) {
        add(4, hour, ReminderEnding::closed, ActionID::water());
    }
    add(4, 12, ReminderEnding::later, ActionID::water());
    // A missed reminder stays out of the action's total. Monday's water reads 4, from 3 closed and
    // 1 later, and the missed one is reported beside it.
    add(4, 13, ReminderEnding::missed, ActionID::water());
    add(4, 14, ReminderEnding::confirmed, ActionID::stretch());
    add(4, 15, ReminderEnding::confirmed, ActionID::stretch());
    // An interrupted reminder counts as shown but is neither taken, later nor missed: Tuesday
    // reads 1 (0 taken, 0 later, 0 missed).
    add(5, 10, ReminderEnding::interrupted, imported);
    add(6, 9, ReminderEnding::closed, ActionID::water());
    add(6, 10, ReminderEnding::confirmed, ActionID::water());
    add(6, 11, ReminderEnding::later, ActionID::water());
    // This shares its instant and action with the missed one that follows, and both must survive
    // as separate records. Today's water is then closed, confirmed, later and replaced, which
    // makes 4, with 1 missed.
    add(6, 12, ReminderEnding::replaced, ActionID::water());
    add(6, 12, ReminderEnding::missed, ActionID::water());
    add(6, 13, ReminderEnding::confirmed, ActionID::stretch());
    add(6, 14, ReminderEnding::endedByItself, ActionID::stretch());
    // A week earlier: one fruit.
    store.add(fixtureRecord(instantFromDateTime(QDateTime(QDate(2026, 12, 30), QTime(10, 0))), ReminderEnding::closed,
                            ActionID::fruit(), QStringLiteral("fruit")));
}

// Sets the roles listed here for all colour groups; the remaining roles keep the values of a
// default QPalette.
QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa8));
    palette.setColor(QPalette::Mid, QColor(0x60, 0x60, 0x66));
    // Must follow the general ButtonText line, because setting a role without a group overwrites
    // the disabled colour as well.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x78, 0x78, 0x7e));
    return palette;
}

// Gives each test its own folder, clock, store and keeping flag, and builds the HistorySource
// through which a page reaches them. The clock stands at Wednesday 6 January 2027, 15:00, so the
// week shown at first runs from 31 December to 6 January.
class HistoryPicture : public ::testing::Test {
protected:
    void SetUp() override {
        // English is pinned because most tests compare literal sentences; a failure here keeps the
        // test body from running.
        ASSERT_TRUE(installTranslations(QStringLiteral("en")));
        store = std::make_unique<SqliteHistoryStore>(dir.path() + QStringLiteral("/history.sqlite"), clock);
        store->open();
        fillFixtureWeek(*store);
        // Pages read the store as soon as a test builds them, so the added records must be written
        // by then.
        store->waitForWrites();
    }
    // The palette and the translations belong to the process. Resetting them here also covers a
    // test that stopped early at an ASSERT, so the next test starts from the defaults.
    void TearDown() override {
        QApplication::setPalette(QPalette());
        installTranslations();
    }
    // Returned by value, so a test can add confirmClear or exportPath to its own copy. The
    // pointers and the captured this refer to the fixture, so a page built from it must not
    // outlive the test.
    HistorySource source() {
        HistorySource s;
        s.store = store.get();
        s.clock = &clock;
        // This order is the order of the spoken line for today, where an action without records
        // still appears, as in "fruit 0".
        s.actions = [] { return QList<ActionID>{ActionID::water(), ActionID::stretch(), ActionID::fruit()}; };
        s.titles = [] {
            return QHash<ActionID, QString>{{ActionID::water(), QStringLiteral("water")},
                                            {ActionID::stretch(), QStringLiteral("stretch")},
                                            {ActionID::fruit(), QStringLiteral("fruit")}};
        };
        // Reading and switching both go through the fixture's flag, so a test sees what a click on
        // the page's box changed.
        s.keeping = [this] { return keep; };
        s.setKeeping = [this](bool on) { keep = on; };
        return s;
    }
    // Shown, painted and saved for a person to look at.
    QImage shoot(QWidget &widget, const QString &name) {
        // One fixed size keeps the pixel counts comparable between palettes. It also resizes a
        // whole window passed in, so sizes have to be checked before this call.
        widget.resize(480, 380);
        widget.show();
        QApplication::processEvents();
        const QImage image = widget.grab().toImage();
        const QString folder = QStringLiteral(RESTOVA_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        image.save(folder + QStringLiteral("/history-") + name + QStringLiteral(".png"));
        // Tests measure this image, not the saved file.
        return image;
    }
    // Counts the pixels whose red, green and blue differences add up to less than 12; alpha is
    // ignored. For the colour (100, 150, 200) a pixel (104, 153, 196) differs by 4 + 3 + 4 = 11
    // and counts, while (104, 154, 196) reaches 12 and does not.
    static int pixelsNear(const QImage &image, const QColor &colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                count += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                                     std::abs(pixel.blue() - colour.blue()) <
                                 12
                             ? 1
                             : 0;
            }
        }
        return count;
    }

    // Declared before the store, so the store is destroyed first, while its folder and clock still
    // exist.
    QTemporaryDir dir;
    FakeClock clock{localTime(6, 15)};
    std::unique_ptr<SqliteHistoryStore> store;
    bool keep = true;
};

TEST_F(HistoryPicture, showsTheWeekAndSaysEveryNumberInWords) {
    HistoryPage page(source());
    shoot(page, QStringLiteral("en-light"));
    EXPECT_EQ(page.todayText(), QStringLiteral("Today: water 4 (1 later), stretch 2, fruit 0 — 1 missed while away"));
    const QList<DayBar *> bars = page.picture()->bars();
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(bars.size(), 7);
    EXPECT_EQ(bars.first()->day().date, QDate(2026, 12, 31));
    EXPECT_EQ(bars.last()->day().date, QDate(2027, 1, 6));
    EXPECT_EQ(bars[4]->accessibleName(),
              QStringLiteral("Mon 4 Jan: water 4 (3 taken, 1 later, 1 missed), stretch 2 (2 taken, 0 later, 0 missed)"
                             " — 1 missed while away"));
    EXPECT_EQ(bars[5]->accessibleName(), QStringLiteral("Tue 5 Jan: %1 1 (0 taken, 0 later, 0 missed)")
                                             .arg(imported.rawValue()));
    EXPECT_EQ(bars[0]->accessibleName(), QStringLiteral("Thu 31 Dec: no reminders"));
    // The week shown ends today, so there is no later one to go to.
    EXPECT_TRUE(page.findChild<QPushButton *>(QStringLiteral("laterWeek"))->isEnabled() == false);
    EXPECT_TRUE(page.statusText().startsWith(QStringLiteral("Records since "))) << page.statusText().toStdString();
}

TEST_F(HistoryPicture, everyDayIsReachedFromTheKeyboard) {
    HistoryPage page(source());
    page.show();
    page.activateWindow();
    // The focus checks need an active window, so the test stops here if the window does not become
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    const QList<DayBar *> bars = page.picture()->bars();
    bars.first()->setFocus();
    for (int i = 1; i < bars.size(); ++i) {
        QTest::keyClick(bars[i - 1], Qt::Key_Right);
        EXPECT_EQ(page.focusWidget(), bars[i]) << "day " << i;
    }
    // The loop left the focus on the last bar, yet the key is sent to bars[3]. Ending on bars[2]
    // shows that a bar moves the focus relative to itself, not to the bar that had it.
    QTest::keyClick(bars[3], Qt::Key_Left);
    EXPECT_EQ(page.focusWidget(), bars[2]);
    // Tab comes to the days right after the week's buttons.
    page.findChild<QPushButton *>(QStringLiteral("earlierWeek"))->setFocus();
    // The later button is disabled in the current week, so Tab passes over it; nextInFocusChain
    // gives the chain's order regardless of that.
    EXPECT_EQ(page.findChild<QPushButton *>(QStringLiteral("laterWeek"))->nextInFocusChain(), bars.first());
    for (DayBar *bar : bars) {
        EXPECT_EQ(bar->focusPolicy(), Qt::StrongFocus);
    }
}

TEST_F(HistoryPicture, goesAWeekBackAndForth) {
    HistoryPage page(source());
    page.show();
    page.findChild<QPushButton *>(QStringLiteral("earlierWeek"))->click();
    // Seven days before 6 January, so the bars run from 24 to 30 December: index 1 is the empty
    // 25th and index 6 the day of the fruit.
    EXPECT_EQ(page.weekEnding(), QDate(2026, 12, 30));
    const QList<DayBar *> bars = page.picture()->bars();
    ASSERT_EQ(bars.size(), 7);
    EXPECT_EQ(bars[1]->day().shown(), 0);
    EXPECT_EQ(bars[6]->day().shown(), 1) << "the fruit of 30 December";
    // Today's line stays about today.
    EXPECT_TRUE(page.todayText().startsWith(QStringLiteral("Today: water 4")));
    auto *later = page.findChild<QPushButton *>(QStringLiteral("laterWeek"));
    EXPECT_TRUE(later->isEnabled());
    later->click();
    EXPECT_EQ(page.weekEnding(), QDate(2027, 1, 6));
    EXPECT_FALSE(later->isEnabled());
}

TEST_F(HistoryPicture, drawsSolidAndLighterBarsInTheActionsColours) {
    HistoryPage page(source());
    const QImage light = shoot(page, QStringLiteral("en-light-colours"));
    // Kept as a value taken under the light palette. After the switch below, page.palette() would
    // follow the application's dark one and the last comparison would mean nothing.
    const QColor water = actionColour(ActionID::water(), page.palette());
    EXPECT_GT(pixelsNear(light, water), 200) << "taken water reminders are solid";
    QApplication::setPalette(darkPalette());
    HistoryPage dark(source());
    const QImage image = shoot(dark, QStringLiteral("en-dark"));
    // A pixel near the bottom left corner shows the window's background. The dark Window colour
    // has a lightness of about 0.17, well under the limit.
    EXPECT_LT(image.pixelColor(2, image.height() - 2).lightnessF(), 0.3) << "the window follows the dark palette";
    EXPECT_GT(pixelsNear(image, actionColour(ActionID::water(), dark.palette())), 200);
    EXPECT_NE(actionColour(ActionID::water(), dark.palette()), water) << "colours are tuned to the palette";
}

TEST_F(HistoryPicture, speaksChinese) {
    ASSERT_TRUE(installTranslations(QStringLiteral("zh_CN")));
    // The default locale is process-wide and TearDown does not reset it, so the test puts it back
    // itself, after the inner block has destroyed both pages.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    {
        HistoryPage page(source());
        shoot(page, QStringLiteral("zh-light"));
        EXPECT_EQ(page.todayText(), QStringLiteral("今天：water 4 次（1 次稍后），stretch 2 次，fruit 0 次 —— 离开时错过 1 次"));
        EXPECT_EQ(page.findChild<QCheckBox *>(QStringLiteral("keepHistory"))->text(), QStringLiteral("保留历史"));
        QApplication::setPalette(darkPalette());
        HistoryPage dark(source());
        shoot(dark, QStringLiteral("zh-dark"));
    }
    QLocale::setDefault(QLocale::c());
}

TEST_F(HistoryPicture, theSwitchAndTheStatusLine) {
    HistoryPage page(source());
    page.show();
    auto *box = page.findChild<QCheckBox *>(QStringLiteral("keepHistory"));
    ASSERT_TRUE(box->isChecked());
    box->click();
    EXPECT_FALSE(keep);
    EXPECT_EQ(page.statusText(), localizedText(QStringLiteral("history.notKept")));
}

TEST_F(HistoryPicture, clearingAsksFirstAndLeavesAnEmptyStore) {
    HistorySource s = source();
    bool answer = false;
    int asked = 0;
    // Captures the local answer by reference, so changing it between the clicks turns the same
    // page's refusal into consent.
    s.confirmClear = [&](QWidget *) {
        ++asked;
        return answer;
    };
    HistoryPage page(s);
    page.show();
    auto *clear = page.findChild<QPushButton *>(QStringLiteral("clearHistory"));
    clear->click();
    EXPECT_EQ(asked, 1);
    // 7 records from Monday, 1 from Tuesday, 7 from Wednesday and the fruit of the week before.
    EXPECT_EQ(store->records(0, 2e9).size(), 16) << "refused: nothing cleared";
    answer = true;
    clear->click();
    EXPECT_TRUE(store->records(0, 2e9).isEmpty());
    // With nothing left, the later and missed parts drop out of the sentence instead of reading 0.
    EXPECT_EQ(page.todayText(), QStringLiteral("Today: water 0, stretch 0, fruit 0"));
}

TEST_F(HistoryPicture, theExportButtonWritesTheFileItIsGiven) {
    HistorySource s = source();
    const QString out = dir.path() + QStringLiteral("/week.csv");
    s.exportPath = [&](QWidget *) { return out; };
    HistoryPage page(s);
    page.findChild<QPushButton *>(QStringLiteral("exportHistory"))->click();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each line ends in CRLF, the last one included, so line ends equal lines: 1 + 16.
    EXPECT_EQ(file.readAll().count("\r\n"), 17) << "a header and 16 records";
}

// In the plan editor: a second tab; the plans keep their whole first size below the tab bar.
TEST_F(HistoryPicture, isATabOfThePlanEditor) {
    PlanEditorWindow window(QStringLiteral("Plans"));
    window.setContent(ReminderPlanView{});
    // The window is passed as the page's parent.
    window.setHistoryPage(new HistoryPage(source(), &window));
    EXPECT_EQ(window.tabs()->count(), 2);
    EXPECT_EQ(window.tabs()->tabText(1), QStringLiteral("History"));
    EXPECT_EQ(window.width(), PlanEditorWindow::contentWidth);
    EXPECT_EQ(window.height(), PlanEditorWindow::contentHeight + window.tabs()->tabBar()->sizeHint().height());
    // The size checks stand above this point because shoot resizes the window to 480 by 380.
    window.tabs()->setCurrentIndex(1);
    shoot(window, QStringLiteral("en-window"));
    EXPECT_EQ(window.historyPage()->picture()->bars().size(), 7);
}

} // namespace
