#pragma once

#include "platform/Dialogs.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <utility>

// Answers with the directory the test set, or a cancel; records the messages it was asked with.
class FakeDirectoryChooser final : public DirectoryChooser {
public:
    std::optional<QString> chooseDirectory(const QString &message) override {
        messages << message;
        return answer;
    }
    std::optional<QString> answer;
    QStringList messages;
};

class FakeAlerts final : public Alerts {
public:
    struct Shown {
        Style style;
        QString message;
        QString informativeText;
    };
    void showAlert(Style style, const QString &message, const QString &informativeText) override {
        shown << Shown{style, message, informativeText};
        if (whileOpen) {
            whileOpen();
        }
    }
    QList<Shown> shown;
    // Runs while the alert is "open", as the user's event loop would.
    std::function<void()> whileOpen;
};

class FakeProgressIndicator final : public ProgressIndicator {
public:
    void showProgress(const QString &text) override {
        visible = true;
        ++shownTimes;
        lastText = text;
    }
    void hideProgress() override { visible = false; }
    bool visible = false;
    int shownTimes = 0;
    QString lastText;
};
