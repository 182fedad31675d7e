#pragma once

#include <QString>

#include <optional>

// Asks the user for one directory; modal.
class DirectoryChooser {
public:
    virtual ~DirectoryChooser() = default;
    // Nothing when the user cancels.
    virtual std::optional<QString> chooseDirectory(const QString &message) = 0;
};

// A modal message with one default button; returns when the user closes it.
class Alerts {
public:
    virtual ~Alerts() = default;
    enum class Style { informational, warning };
    virtual void showAlert(Style style, const QString &message, const QString &informativeText) = 0;
};

// Tells the user that long work is going on while no window of ours is open.
class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;
    virtual void showProgress(const QString &text) = 0;
    virtual void hideProgress() = 0;
};
