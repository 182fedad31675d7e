#pragma once

#include <QString>

// A modal alert for a failure the user asked about; returns once dismissed.
class ErrorAlert {
public:
    virtual ~ErrorAlert() = default;
    virtual void showError(const QString &text) = 0;
};
