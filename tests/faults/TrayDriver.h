#pragma once

#include "support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include <optional>

// Helpers for the programs that drive a running Restova through its exported tray menu.

// Runs the event loop for the given time.
void pump(int milliseconds);

// One com.canonical.dbusmenu item, mnemonics removed from its label.
struct MenuItem {
    int id = 0;
    QString label;
    bool enabled = true;
    int toggleState = -1;
    QList<MenuItem> children;
};

std::optional<MenuItem> menuLayout(const QString &service);
const MenuItem *findItem(const MenuItem &root, const QString &label);
// Sends Event(id, "clicked") without waiting for an answer.
void click(const QString &service, int id);

// Waits up to timeoutMs for the item labelled `label` (under the item labelled `within`, if given); nothing if it
// never appears.
std::optional<MenuItem> waitForItem(const QString &service, const QString &label, int timeoutMs,
                                    const QString &within = {});
// Ends a program started for a test: asked first, killed if it does not go.
void stopProgram(QProcess &program);
// Answers whatever alert Restova shows on an X desktop as a user would, with Return.
void answerAlertsWithReturn();

// Restova's environment inside home: its own settings, library and runtime folder, English, X11.
QProcessEnvironment restovaEnvironment(const QString &home);
