/*
 * Drives the plan editor in process with simulated clicks, keys and wheel turns, then checks the
 * widgets together with the schedule behind them. One group opens the editor through the
 * controller's delegate, with the fixture's own window host plugged into the platform services
 * during set-up, before a test launches the harness. The other group builds a view by hand and
 * gives it straight to a window, which suits row counts and titles the built-in actions don't
 * offer. The helpers find a row by its object name, which is the raw value of its action, and then
 * its check box or picker inside it.
 */
#include "editor/PlanEditorWindow.h"
#include "catalogue/Localization.h"
#include "schedule/ControllerHarness.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUuid>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// A row is recognised by the check box inside it, which leaves out dividers and the empty text.
// The names come in child order, not in layout order; listOrder covers the layout.
QStringList rowNames(const ReminderPlanWidget *content) {
    QStringList names;
    const QWidget *rows = content->findChild<QWidget *>(QStringLiteral("rows"));
    for (QObject *child : rows->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child); widget && widget->findChild<QCheckBox *>()) {
            names << widget->objectName();
        }
    }
    return names;
}

// The rows and dividers top to bottom: "row:<raw>" and "divider".
QStringList listOrder(const ReminderPlanWidget *content) {
    // Walking the layout gives the order the user sees, whatever order the widgets were created
    // in. Items without a widget are passed over, and a widget that is neither divider nor row is
    // listed under its bare object name, so an unexpected one shows up in the comparison.
    QStringList order;
    QLayout *layout = content->findChild<QWidget *>(QStringLiteral("rows"))->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (!widget) {
            continue;
        }
        if (widget->objectName() == QLatin1String("divider")) {
            order << QStringLiteral("divider");
        } else if (widget->findChild<QCheckBox *>()) {
            order << QStringLiteral("row:") + widget->objectName();
        } else {
            order << widget->objectName();
        }
    }
    return order;
}

// The row must exist: the result of the first lookup is used at once, so call this only for an
// action the editor currently lists.
QCheckBox *toggleOf(const ReminderPlanWidget *content, const ActionID &mode) {
    return content->findChild<QWidget *>(mode.rawValue())->findChild<QCheckBox *>();
}

QComboBox *pickerOf(const ReminderPlanWidget *content, const ActionID &mode) {
    return content->findChild<QWidget *>(mode.rawValue())->findChild<QComboBox *>();
}

// Reads the minutes kept as item data rather than the labels, so the result can be compared with
// planIntervals() whatever the language.
QList<qint64> optionsOf(const QComboBox *picker) {
    QList<qint64> options;
    for (int i = 0; i < picker->count(); ++i) {
        options << picker->itemData(i).toLongLong();
    }
    return options;
}

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installTranslations(QStringLiteral("en")));
        // With the fixture's host as the window service, a test can reach the very window that the
        // delegate opens.
        harness.configure = [this](PlatformServices &services) { services.planWindow = &host; };
    }
    void TearDown() override { removeTranslations(); }

    // Opens the editor by the delegate call the application uses, not by building a window. Take
    // the content again from the host after rebuildActionMenus(), since the pointer returned here
    // belongs to the state before the rebuild.
    ReminderPlanWidget *openEditor() {
        harness.delegate->openReminderPlans();
        return host.planWindow()->content();
    }

    ControllerHarness harness{at("10:00:00")};
    QtPlanWindowHost host;
};

TEST_F(EditorWindow, ListsFourActionsWithDividersBetweenThem) {
    harness.launch();
    ReminderPlanWidget *content = openEditor();
    PlanEditorWindow *window = host.planWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Reminder Plans"));
    // 480 by 340, grown by whole rows only where the desktop's font leaves no room for four.
    EXPECT_EQ(window->width(), 480);
    // The remainder is zero only for whole added rows: with a pitch of 50, a height of 390 passes
    // and 365 leaves 25.
    EXPECT_EQ((window->height() - 340) % content->rowPitch(), 0);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->isVisible());
    // A keyboard user starts on the first row.
    EXPECT_EQ(window->focusWidget(), toggleOf(content, ActionID::water()));
    EXPECT_EQ(listOrder(content),
              (QStringList{"row:water", "divider", "row:eyeMask", "divider", "row:fruit", "divider", "row:stretch"}));
    // Four rows have three gaps, so no divider follows the last row.
    EXPECT_EQ(content->findChildren<QFrame *>(QStringLiteral("divider")).size(), 3);
    EXPECT_EQ(content->findChild<QLabel *>(QStringLiteral("empty")), nullptr);

    QCheckBox *water = toggleOf(content, ActionID::water());
    EXPECT_EQ(water->text(), builtInTitle(ActionID::water()));
    QComboBox *picker = pickerOf(content, ActionID::water());
    EXPECT_EQ(picker->width(), 150);
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Interval"));
    EXPECT_EQ(optionsOf(picker), planIntervals());
    EXPECT_EQ(picker->currentText(), intervalLabel(harness.plan(ActionID::water()).intervalMinutes));
    // The toggle takes the width the picker leaves.
    EXPECT_GT(water->width(), 480 - 2 * 24 - 150 - 16 - 30);

    // The subtitle and the hint are looked for among the texts of all labels, so this proves that
    // they are present but not where they stand.
    QStringList texts;
    for (const QLabel *label : content->findChildren<QLabel *>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(localizedText(QStringLiteral("plan.subtitle"))));
    EXPECT_TRUE(texts.contains(localizedText(QStringLiteral("plan.spacingHint"))));
}

TEST_F(EditorWindow, ShowsTheEmptyTextAndTheFooterWithoutVisibleActions) {
    // The trailing true hides an action. With it set on all four, the editor has no row left to
    // list.
    harness.storePlans({{ActionID::water(), false, 30, std::nullopt, true},
                        {ActionID::eyeMask(), false, 30, std::nullopt, true},
                        {ActionID::fruit(), false, 30, std::nullopt, true},
                        {ActionID::stretch(), false, 30, std::nullopt, true}});
    harness.launch();
    ReminderPlanWidget *content = openEditor();
    EXPECT_TRUE(rowNames(content).isEmpty());
    EXPECT_TRUE(content->findChildren<QFrame *>(QStringLiteral("divider")).isEmpty());
    const QLabel *empty = content->findChild<QLabel *>(QStringLiteral("empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), localizedText(QStringLiteral("actions.empty")));
    // A widget counts as visible only when its ancestors are shown too, so this also proves that
    // the window is open.
    EXPECT_TRUE(empty->isVisible());
    bool footer = false;
    for (const QLabel *label : content->findChildren<QLabel *>()) {
        // Text and visibility have to hold for the same label; a hidden label with the right words
        // would not count.
        footer = footer || (label->text() == localizedText(QStringLiteral("plan.spacingHint")) && label->isVisible());
    }
    EXPECT_TRUE(footer);
}

TEST_F(EditorWindow, HidingAnActionWhileOpenRemovesItsRowAndShowingBringsItBackOff) {
    // Plans are stored before launch, which loads them. The unusual 45 minutes make it possible to
    // recognise this plan again at the end.
    harness.storePlans({{ActionID::fruit(), true, 45, at("10:20:00")}});
    harness.launch();
    openEditor();
    // The schedule is changed directly, behind the open editor's back. The rebuildActionMenus()
    // call below is what carries the change to the window.
    harness.schedule().hiddenModes.insert(ActionID::fruit());
    // The hidden action keeps its 45 minutes but is off and has no due time, which is the state
    // its row must show when it returns.
    harness.schedule().plans[ActionID::fruit()] = ReminderPlan{false, 45, std::nullopt};
    harness.delegate->rebuildActionMenus();
    ReminderPlanWidget *content = host.planWindow()->content();
    EXPECT_EQ(rowNames(content), (QStringList{"water", "eyeMask", "stretch"}));
    EXPECT_EQ(content->findChildren<QFrame *>(QStringLiteral("divider")).size(), 2);

    // The keyboard user's place survives the rebuild.
    pickerOf(content, ActionID::stretch())->setFocus();
    harness.schedule().hiddenModes.remove(ActionID::fruit());
    harness.delegate->rebuildActionMenus();
    // The content is fetched again so that the checks below look at the widgets in place after the
    // rebuild, not at those found before it.
    content = host.planWindow()->content();
    EXPECT_EQ(host.planWindow()->focusWidget(), pickerOf(content, ActionID::stretch()));
    // The returning row goes back to its own third place rather than to the end of the list.
    EXPECT_EQ(rowNames(content), (QStringList{"water", "eyeMask", "fruit", "stretch"}));
    EXPECT_FALSE(toggleOf(content, ActionID::fruit())->isChecked());
    EXPECT_EQ(pickerOf(content, ActionID::fruit())->currentData().toLongLong(), 45);
}

TEST_F(EditorWindow, ReopeningShowsTheSameWindowUnrebuilt) {
    harness.launch();
    ReminderPlanWidget *content = openEditor();
    PlanEditorWindow *window = host.planWindow();
    // Index 0 is the 15 minute entry. Choosing it gives the editor a state that differs from the
    // start and has to survive closing.
    pickerOf(content, ActionID::eyeMask())->setCurrentIndex(0);
    window->close();
    EXPECT_FALSE(window->isVisible());
    harness.delegate->openReminderPlans();
    EXPECT_EQ(host.planWindow(), window);
    // Comparing the pointers shows that the content was kept; equal values alone would also pass
    // after a rebuild.
    EXPECT_EQ(window->content(), content);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(pickerOf(content, ActionID::eyeMask())->currentData().toLongLong(), 15);
}

TEST_F(EditorWindow, ControlsEditThePlanAndRevertWhenRefused) {
    harness.storePlans({{ActionID::stretch(), false, 20, std::nullopt}});
    harness.launch();
    // The plan is removed after launch, so the row is still listed while an edit of it finds
    // nothing to change and is refused.
    harness.schedule().plans.remove(ActionID::fruit()); // an action without a plan
    ReminderPlanWidget *content = openEditor();

    QCheckBox *water = toggleOf(content, ActionID::water());
    // The click goes near the left edge because a check box reacts over its indicator and label,
    // not over the blank space it is stretched across. Clicking the centre of the wide widget
    // could miss both.
    QTest::mouseClick(water, Qt::LeftButton, {}, QPoint(8, water->height() / 2));
    EXPECT_TRUE(water->isChecked());
    EXPECT_TRUE(harness.plan(ActionID::water()).enabled);
    // An empty difference means that what was stored agrees with the schedule in memory, so the
    // click was saved as well as applied.
    EXPECT_EQ(storedDifference(harness.schedule()), QString());

    QCheckBox *fruit = toggleOf(content, ActionID::fruit());
    // The box turns on, the edit is refused, and the box has to fall back to off without a plan
    // being created along the way.
    fruit->toggle();
    EXPECT_FALSE(fruit->isChecked());
    EXPECT_FALSE(harness.schedule().plans.contains(ActionID::fruit()));

    QComboBox *stretch = pickerOf(content, ActionID::stretch());
    // The stored 20 is not one of the regular intervals, so the picker adds it, sorted in between
    // 15 and 25, to be able to show the current value.
    EXPECT_EQ(optionsOf(stretch), (QList<qint64>{15, 20, 25, 30, 45, 60, 90, 120, 180, 240}));
    EXPECT_EQ(stretch->currentText(), QStringLiteral("Every 20 minutes"));
    stretch->setFocus();
    // One press of Down moves from 20 to the next entry, 25. Choosing an interval must not switch
    // the reminder on, so the plan stays disabled.
    QTest::keyClick(stretch, Qt::Key_Down);
    EXPECT_EQ(harness.plan(ActionID::stretch()).intervalMinutes, 25);
    EXPECT_FALSE(harness.plan(ActionID::stretch()).enabled);
    // 20 was only listed as the selection.
    EXPECT_EQ(optionsOf(stretch), planIntervals());
    EXPECT_EQ(stretch->currentData().toLongLong(), 25);

    QComboBox *fruitPicker = pickerOf(content, ActionID::fruit());
    // The fruit action still has no plan, so the choice of 90 is refused and the picker returns to
    // 30, the value it shows for an action without one.
    fruitPicker->setCurrentIndex(fruitPicker->findData(90));
    EXPECT_EQ(fruitPicker->currentData().toLongLong(), 30);
}

TEST_F(EditorWindow, TheWheelScrollsTheListInsteadOfChangingAnUnfocusedPicker) {
    harness.launch();
    ReminderPlanWidget *content = openEditor();
    QComboBox *picker = pickerOf(content, ActionID::fruit());
    // Keyboard focus takes effect only in the active window, so activation has to be reached
    // before the focus is moved. Otherwise the picker could not tell the two cases below apart.
    host.planWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.planWindow()));
    toggleOf(content, ActionID::water())->setFocus();
    const QPoint centre = picker->rect().center();
    // An angle of -120 is one notch downwards, which on an ordinary combo box would select the
    // next entry.
    QWheelEvent wheel(centre, picker->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The event is delivered straight to the picker and handled before the call returns, so the
    // result can be checked on the next line.
    QApplication::sendEvent(picker, &wheel);
    EXPECT_EQ(harness.plan(ActionID::fruit()).intervalMinutes, 90);
    EXPECT_EQ(picker->currentData().toLongLong(), 90);

    picker->setFocus();
    QWheelEvent focusedWheel(centre, picker->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(picker, &focusedWheel);
    // With the focus on the picker, the same notch does what the user expects and moves from 90 to
    // the next interval, 120.
    EXPECT_EQ(harness.plan(ActionID::fruit()).intervalMinutes, 120);
}

TEST_F(EditorWindow, TitlesAreShownAsTheyAre) {
    harness.launch();
    ReminderPlanView view;
    view.modes = {ActionID::water()};
    // The title holds both an ampersand and tags, the two things a widget might interpret instead
    // of showing.
    view.titles.insert(ActionID::water(), QStringLiteral("Tea & <b>cake</b>"));
    ReminderPlanWidget content(view);
    QCheckBox *toggle = toggleOf(&content, ActionID::water());
    // A single ampersand in a check box text marks a shortcut letter and is not drawn. Doubling it
    // shows one ampersand and leaves the shortcut empty; the tags stay as plain characters.
    EXPECT_EQ(toggle->text(), QStringLiteral("Tea && <b>cake</b>"));
    EXPECT_TRUE(toggle->shortcut().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Imported actions: whole rows, growing the window up to six, scrolling row by row beyond.

ReminderPlanView viewWithRows(int count) {
    // The identifiers are random, so rows must be looked up through the view's modes and not by a
    // fixed name. The update callback accepts any edit, which keeps refusals out of the layout
    // tests.
    ReminderPlanView view;
    for (int i = 0; i < count; ++i) {
        const ActionID action = ActionID::custom(QUuid::createUuid());
        view.modes << action;
        view.titles.insert(action, QStringLiteral("Imported action %1").arg(i + 1));
        view.plans.insert(action, ReminderPlan{false, 30, std::nullopt});
    }
    view.update = [](const ActionID &, bool, qint64) { return true; };
    return view;
}

// Each row either wholly inside the list's viewport or wholly outside it.
QStringList cutRows(const ReminderPlanWidget *content) {
    QStringList cut;
    const QWidget *viewport = content->list()->viewport();
    for (const ActionID &mode : content->view().modes) {
        const QWidget *row = content->findChild<QWidget *>(mode.rawValue());
        // The row's corner is mapped into viewport coordinates and the visible part is compared by
        // height. A row 50 high at -20 shows 30 and is cut; at -50 it shows nothing and is fine.
        const QRect place(row->mapTo(viewport, QPoint(0, 0)), row->size());
        const QRect seen = place & viewport->rect();
        if (!seen.isEmpty() && seen.height() != place.height()) {
            cut << content->view().title(mode);
        }
    }
    return cut;
}

// Counts the rows that lie completely inside the viewport. The window must have been shown first,
// since the positions come from the finished layout.
int wholeRowsSeen(const ReminderPlanWidget *content) {
    int seen = 0;
    const QWidget *viewport = content->list()->viewport();
    for (const ActionID &mode : content->view().modes) {
        const QWidget *row = content->findChild<QWidget *>(mode.rawValue());
        seen += viewport->rect().contains(QRect(row->mapTo(viewport, QPoint(0, 0)), row->size())) ? 1 : 0;
    }
    return seen;
}

TEST(EditorRows, UpToSixActionsFitWithoutScrollingAndSevenScrollByWholeRows) {
    ASSERT_TRUE(installTranslations(QStringLiteral("en")));
    int previousHeight = 0;
    // Runs from a single row to two beyond the limit of six, so both the growing and the scrolling
    // side are covered, each time with a fresh window.
    for (int count = 1; count <= 8; ++count) {
        SCOPED_TRACE(count);
        PlanEditorWindow window(QStringLiteral("Reminder Plans"));
        window.setContent(viewWithRows(count));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ReminderPlanWidget *content = window.content();
        const int pitch = content->rowPitch();
        // Guards the remainders taken below, which would mean little with a tiny pitch and could
        // not be computed with zero.
        ASSERT_GT(pitch, 20);
        EXPECT_EQ(window.width(), 480);
        EXPECT_GE(window.height(), 340);
        EXPECT_EQ((window.height() - 340) % pitch, 0) << "grown by part of a row";
        EXPECT_GE(window.height(), previousHeight);
        previousHeight = window.height();
        QScrollBar *bar = content->list()->verticalScrollBar();
        if (count <= PlanEditorWindow::rowsWithoutScrolling) {
            // A maximum of 0 means that the scroll bar has no way to go.
            EXPECT_EQ(bar->maximum(), 0) << "scrolls with " << count << " rows";
            EXPECT_EQ(wholeRowsSeen(content), count);
        } else {
            EXPECT_EQ(wholeRowsSeen(content), PlanEditorWindow::rowsWithoutScrolling);
            // The range covers exactly the rows that don't fit: eight rows with six visible give
            // two pitches.
            EXPECT_EQ(bar->maximum(), (count - PlanEditorWindow::rowsWithoutScrolling) * pitch);
            EXPECT_EQ(bar->singleStep(), pitch);
            // Wherever the user drags the list, it comes to rest on a row's edge.
            for (const int value : {1, pitch / 2, pitch + 3, bar->maximum() - 1, 2, 0}) {
                // Most of these values lie between two row edges, so the bar itself must move to a
                // multiple of the pitch. With seven rows the maximum is one pitch, and pitch + 3
                // is first limited to that.
                bar->setValue(value);
                EXPECT_EQ(bar->value() % pitch, 0) << "dragged to " << value;
                EXPECT_EQ(cutRows(content), QStringList()) << "dragged to " << value;
            }
            // The loop ended with 0, so a single step from the top lands on exactly one pitch.
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            EXPECT_EQ(bar->value(), pitch);
            EXPECT_EQ(cutRows(content), QStringList());
        }
        EXPECT_EQ(cutRows(content), QStringList());
        // Pictures of the last size that fits and the first that scrolls, for looking at by eye;
        // no check depends on them.
        if (count == 6 || count == 7) {
            window.grab().save(QDir::tempPath() + QStringLiteral("/restova-editor-%1-rows.png").arg(count));
        }
    }
    removeTranslations();
}

TEST(EditorKeys, EscapeAndControlWCloseTheEditorLikeADialog) {
    ASSERT_TRUE(installTranslations(QStringLiteral("en")));
    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        PlanEditorWindow window(QStringLiteral("Reminder Plans"));
        window.setContent(viewWithRows(2));
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget *focused = window.focusWidget();
        ASSERT_TRUE(focused);
        // The key goes to the focused child, as a real key press would, so it has to find its way
        // from there to the window.
        QTest::keyClick(focused, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(window.isVisible()) << QKeySequence(key).toString().toStdString();
        // Closing only hides it: the same window comes back with its content.
        window.show();
        // Both rows are still there, so closing neither emptied nor destroyed the content.
        EXPECT_EQ(window.content()->view().modes.size(), 2);
    }
    removeTranslations();
}

TEST(EditorKeys, ADialogIsWhatAScreenReaderAnnounces) {
    PlanEditorWindow window(QStringLiteral("Reminder Plans"));
    window.setContent(viewWithRows(1));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Asking for the accessible interface directly tests what the window offers without a screen
    // reader running.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Dialog);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Reminder Plans"));
}

} // namespace
