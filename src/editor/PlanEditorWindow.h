#pragma once

#include "editor/ReminderPlanView.h"
#include "platform/PlanWindowHost.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QScrollArea;
class QTabWidget;
class HistoryPage;
struct HistorySource;

// The window's content, built from one ReminderPlanView: header, one row per action, footer.
class ReminderPlanWidget final : public QWidget {
public:
    explicit ReminderPlanWidget(ReminderPlanView view, QWidget *parent = nullptr);

    const ReminderPlanView &view() const { return content; }
    // The height one row and its divider take in the list.
    int rowPitch() const;
    // Makes the list exactly this many whole rows high; the rest of the window stays as laid out.
    void showWholeRows(int rows);
    QScrollArea *list() const { return scroll; }

private:
    void addRow(QWidget *list, const ActionID &mode);
    void fillOptions(QComboBox *picker, const ActionID &mode);

    ReminderPlanView content;
    QScrollArea *scroll = nullptr;
};

// The top-level window; its content is replaced whole by setContent. A dialog, so that a screen
// reader announces it as one and Escape closes it.
class PlanEditorWindow final : public QDialog {
public:
    static constexpr int contentWidth = 480;
    static constexpr int contentHeight = 340;
    // The list grows the window row by row up to this many rows; more scroll.
    static constexpr int rowsWithoutScrolling = 6;

    explicit PlanEditorWindow(const QString &title);
    void setContent(ReminderPlanView view);
    ReminderPlanWidget *content() const { return current; }
    // A second tab beside the plans; without one the window shows the plans alone, as before.
    void setHistoryPage(HistoryPage *page);
    HistoryPage *historyPage() const { return history; }
    QTabWidget *tabs() const { return pages; }
    // On the screen with the pointer, or the primary screen.
    void centreOnScreen();

private:
    // The first size while the rows fit; up to six rows it grows by whole rows, then the list scrolls.
    void fitRows();

    QPointer<ReminderPlanWidget> current;
    QTabWidget *pages = nullptr;
    HistoryPage *history = nullptr;
};

class QtPlanWindowHost final : public PlanWindowHost {
public:
    ~QtPlanWindowHost() override;
    bool hasWindow() const override { return window != nullptr; }
    void createWindow(const QString &title) override;
    void setContent(ReminderPlanView view) override;
    void present() override;

    PlanEditorWindow *planWindow() const { return window.get(); }
    // The history tab of the window made next; without it the window has none.
    void setHistorySource(std::function<HistorySource()> make) { historySource = std::move(make); }

private:
    std::unique_ptr<PlanEditorWindow> window;
    std::function<HistorySource()> historySource;
};
