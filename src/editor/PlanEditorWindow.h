#pragma once

#include "editor/ReminderPlanView.h"
#include "platform/PlanWindowHost.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;

// The window's content, built from one ReminderPlanView: header, one row per action, footer.
class ReminderPlanWidget final : public QWidget {
public:
    explicit ReminderPlanWidget(ReminderPlanView view, QWidget *parent = nullptr);

    const ReminderPlanView &view() const { return content; }

private:
    void addRow(QWidget *list, const ActionID &mode);
    void fillOptions(QComboBox *picker, const ActionID &mode);

    ReminderPlanView content;
};

// The top-level window; its content is replaced whole by setContent.
class PlanEditorWindow final : public QWidget {
public:
    static constexpr int contentWidth = 480;
    static constexpr int contentHeight = 340;

    explicit PlanEditorWindow(const QString &title);
    void setContent(ReminderPlanView view);
    ReminderPlanWidget *content() const { return current; }
    // On the screen with the pointer, or the primary screen.
    void centreOnScreen();

private:
    QPointer<ReminderPlanWidget> current;
};

class QtPlanWindowHost final : public PlanWindowHost {
public:
    ~QtPlanWindowHost() override;
    bool hasWindow() const override { return window != nullptr; }
    void createWindow(const QString &title) override;
    void setContent(ReminderPlanView view) override;
    void present() override;

    PlanEditorWindow *planWindow() const { return window.get(); }

private:
    std::unique_ptr<PlanEditorWindow> window;
};
