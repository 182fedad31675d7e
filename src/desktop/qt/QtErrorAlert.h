/*
 * Declares the error alert that shows its text in a message box.
 */
#pragma once

#include "platform/ErrorAlert.h"

class QtErrorAlert final : public ErrorAlert {
public:
    void showError(const QString &text) override;
};
