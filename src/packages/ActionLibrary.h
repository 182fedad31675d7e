#pragma once

#include "packages/ActionPackageManifest.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

// "$XDG_DATA_HOME/Velmora/Actions"; created by the first install only.
QString libraryFolder();
// rawValue + ".buddyaction".
QString packageName(const ActionID &action);

struct InstalledPackage {
    QString directory;
    ActionPackageManifest manifest;
};

// Reads the disk on every call.
std::optional<InstalledPackage> installedPackage(const ActionID &action, const QString &library);
ManifestTable installedManifests(const QString &library);
// builtInActions followed by the installed custom actions in title order.
QList<ActionID> orderedModes(const ManifestTable &manifests);

// The media set of an action: an installed package first, the application's resources second.
std::optional<QString> introVideoURL(const ActionID &action, const QString &library);
std::optional<QString> idleVideoURL(const ActionID &action, const QString &library);
std::optional<QImage> endFrameImage(const ActionID &action, const QString &library);

// A built-in resource file by name and extension, or nothing: from $RESTOVA_MEDIA_DIR when set, else from
// share/restova/media beside the program (installed) or in its build tree.
std::optional<QString> resourceLocation(const QString &name, const QString &extension);
