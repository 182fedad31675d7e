#pragma once

#include "support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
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

// Restova's environment inside home: its own settings, library and runtime folder, English, X11.
QProcessEnvironment restovaEnvironment(const QString &home);
