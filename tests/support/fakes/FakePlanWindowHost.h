/*
 * Stands in for a window by counting calls and keeping the latest title and content. No window
 * exists until createWindow() has been called once.
 */
#pragma once

#include "platform/PlanWindowHost.h"

#include <optional>

// Keeps the content as values; a test works the rows through content->setEnabled(...).
class FakePlanWindowHost final : public PlanWindowHost {
public:
    bool hasWindow() const override { return created > 0; }
    void createWindow(const QString &windowTitle) override {
        ++created;
        title = windowTitle;
    }
    void setContent(ReminderPlanView view) override {
        ++contentsSet;
        content = std::move(view);
    }
    void present() override { ++presented; }

    int created = 0;
    int contentsSet = 0;
    int presented = 0;
    QString title;
    // Empty until the first setContent(); each later call replaces the whole view.
    std::optional<ReminderPlanView> content;
};
