#pragma once

#include "platform/Dialogs.h"

#include <QPointer>
#include <QWidget>

// The desktop's own directory chooser through the XDG portal when one is running, Qt's otherwise.
class QtDirectoryChooser final : public DirectoryChooser {
public:
    std::optional<QString> chooseDirectory(const QString &message) override;
};

class QtAlerts final : public Alerts {
public:
    void showAlert(Style style, const QString &message, const QString &informativeText) override;
};

// A small window with a busy bar that does not take the focus.
class QtProgressIndicator final : public ProgressIndicator {
public:
    ~QtProgressIndicator() override;
    void showProgress(const QString &text) override;
    void hideProgress() override;
    QWidget *window() const { return progressWindow; }

private:
    QPointer<QWidget> progressWindow;
};
