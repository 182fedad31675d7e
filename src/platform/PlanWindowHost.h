#pragma once

#include "editor/ReminderPlanView.h"

#include <QString>

// The plan editor's window: created once, hidden (never destroyed) when the user closes it.
class PlanWindowHost {
public:
    virtual ~PlanWindowHost() = default;
    virtual bool hasWindow() const = 0;
    // Fixed size, centred on the screen with the pointer, not shown yet.
    virtual void createWindow(const QString &title) = 0;
    // Replaces the content and the state the previous content held.
    virtual void setContent(ReminderPlanView view) = 0;
    // Shows the window in front of other applications' windows, with the keyboard focus.
    virtual void present() = 0;
};
