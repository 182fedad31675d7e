#pragma once

#include "packages/ActionPackageManifest.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>

// What changed between two listings of the library.
struct LibraryChanges {
    // New actions and reinstalled ones whose manifest differs.
    QList<ActionID> installed;
    QList<ActionID> removed;
    bool isEmpty() const { return installed.isEmpty() && removed.isEmpty(); }
};

LibraryChanges libraryChanges(const ManifestTable &before, const ManifestTable &after);

// Notices packages installed into or removed from the library folder by another program. The
// folder may not exist yet: until it does, its nearest existing parent is watched.
class LibraryWatch final : public QObject {
public:
    // Quiet time after the last change before changed runs: an install writes many entries.
    static constexpr int settleMilliseconds = 300;

    LibraryWatch(QString library, std::function<void()> changed);

    QString watchedPath() const;

private:
    void arm();

    QString library;
    std::function<void()> changed;
    QFileSystemWatcher watcher;
    QTimer settle;
};
