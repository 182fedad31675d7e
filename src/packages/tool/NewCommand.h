#pragma once

#include <QStringList>

// `restova-pack new`: makes a package from an author's animation; returns the exit code.
int newCommand(const QStringList &arguments);
