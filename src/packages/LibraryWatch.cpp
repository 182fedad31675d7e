/*
 * Compares two manifest tables, and separately watches the library folder or its nearest existing
 * ancestor. A directory change re-arms the watch at once and restarts a single-shot timer; when
 * that fires, the watch is armed again and the callback runs.
 */
#include "packages/LibraryWatch.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool sameManifest(const ActionPackageManifest &a, const ActionPackageManifest &b) {
    return a.schemaVersion == b.schemaVersion && a.actionID == b.actionID && a.introFile == b.introFile &&
           a.idleFile == b.idleFile && a.endFrameFile == b.endFrameFile && a.width == b.width &&
           a.height == b.height && a.names == b.names && a.ending == b.ending;
}

} // namespace

// If before holds A and B, and after holds an unchanged A and C, installed is C and removed is B.
LibraryChanges libraryChanges(const ManifestTable &before, const ManifestTable &after) {
    LibraryChanges changes;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.constEnd() || !sameManifest(old.value(), it.value())) {
            changes.installed << it.key();
        }
    }
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!after.contains(it.key())) {
            changes.removed << it.key();
        }
    }
    return changes;
}

LibraryWatch::LibraryWatch(QString libraryFolder, std::function<void()> onChange)
    : library(std::move(libraryFolder)), changed(std::move(onChange)) {
    settle.setSingleShot(true);
    settle.setInterval(settleMilliseconds);
    QObject::connect(&settle, &QTimer::timeout, this, [this] {
        arm();
        changed();
    });
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        arm();
        // Restarting postpones the callback: changes at 0, 200 and 400 ms lead to one call at
        // about 700 ms.
        settle.start();
    });
    arm();
}

QString LibraryWatch::watchedPath() const {
    const QStringList directories = watcher.directories();
    return directories.isEmpty() ? QString() : directories.first();
}

void LibraryWatch::arm() {
    if (library.isEmpty()) {
        return;
    }
    QString path = QDir::cleanPath(library);
    // Climbs until a directory exists. The root is its own parent, which ends the climb when
    // nothing on the path exists.
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) {
            return;
        }
        path = parent;
    }
    // An unchanged target keeps its watch, so frequent calls cost little.
    if (watcher.directories() == QStringList{path}) {
        return;
    }
    if (!watcher.directories().isEmpty()) {
        watcher.removePaths(watcher.directories());
    }
    watcher.addPath(path);
}
