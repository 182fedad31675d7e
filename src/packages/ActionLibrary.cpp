#include "packages/ActionLibrary.h"

#include "catalogue/Localization.h"
#include "packages/ActionPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>

#include <algorithm>

namespace {

// RESTOVA_MEDIA_DIR alone when set (tests point it elsewhere); otherwise beside the program, installed
// (<prefix>/bin/../share) or in the build tree (<build>/share), so a moved prefix still finds its media.
QStringList mediaFolders() {
    if (qEnvironmentVariableIsSet("RESTOVA_MEDIA_DIR")) {
        const QString folder = qEnvironmentVariable("RESTOVA_MEDIA_DIR");
        return folder.isEmpty() ? QStringList() : QStringList{folder};
    }
    if (!QCoreApplication::instance()) {
        return {};
    }
    const QString program = QCoreApplication::applicationDirPath();
    return {program + QStringLiteral("/../share/restova/media"), program + QStringLiteral("/share/restova/media")};
}

} // namespace

QString libraryFolder() {
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    if (locations.isEmpty()) {
        return {};
    }
    return locations.first() + QStringLiteral("/Velmora/Actions");
}

QString packageName(const ActionID &action) {
    return action.rawValue() + QStringLiteral(".buddyaction");
}

std::optional<InstalledPackage> installedPackage(const ActionID &action, const QString &library) {
    if (library.isEmpty()) {
        return std::nullopt;
    }
    const QString directory = entryPath(library, packageName(action));
    auto manifest = readManifest(directory);
    if (!manifest || manifest->actionID != action) {
        return std::nullopt;
    }
    return InstalledPackage{directory, std::move(manifest).value()};
}

ManifestTable installedManifests(const QString &library) {
    ManifestTable table;
    if (library.isEmpty()) {
        return table;
    }
    // Without QDir::Hidden the listing skips names beginning with a full stop: staging folders.
    const QStringList entries =
        QDir(library).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &entry : entries) {
        if (entry.startsWith(QLatin1Char('.')) || QFileInfo(entry).suffix() != packageExtension) {
            continue;
        }
        const auto manifest = readManifest(entryPath(library, entry));
        if (!manifest || entry != packageName(manifest->actionID)) {
            continue;
        }
        table.insert(manifest->actionID, manifest.value());
    }
    return table;
}

QList<ActionID> orderedModes(const ManifestTable &manifests) {
    QList<ActionID> custom;
    for (auto it = manifests.constBegin(); it != manifests.constEnd(); ++it) {
        if (it.key().isCustom()) {
            custom << it.key();
        }
    }
    std::sort(custom.begin(), custom.end(),
              [&](const ActionID &a, const ActionID &b) { return titleOrder(a, b, manifests); });
    return builtInActions() + custom;
}

std::optional<QString> introVideoURL(const ActionID &action, const QString &library) {
    if (const auto package = installedPackage(action, library)) {
        return entryPath(package->directory, package->manifest.introFile);
    }
    if (auto mov = resourceLocation(action.resourceName(), QStringLiteral("mov"))) {
        return mov;
    }
    return resourceLocation(action.resourceName(), QStringLiteral("mp4"));
}

std::optional<QString> idleVideoURL(const ActionID &action, const QString &library) {
    if (const auto package = installedPackage(action, library)) {
        if (package->manifest.idleFile) {
            return entryPath(package->directory, *package->manifest.idleFile);
        }
        return std::nullopt;
    }
    return resourceLocation(action.resourceName() + QStringLiteral("-idle"), QStringLiteral("mov"));
}

std::optional<QImage> endFrameImage(const ActionID &action, const QString &library) {
    std::optional<QString> location;
    if (const auto package = installedPackage(action, library)) {
        if (package->manifest.endFrameFile) {
            location = entryPath(package->directory, *package->manifest.endFrameFile);
        }
    } else {
        location = resourceLocation(action.resourceName() + QStringLiteral("-end"), QStringLiteral("png"));
    }
    if (!location) {
        return std::nullopt;
    }
    // QImageReader keeps its allocation limit, so a hostile image cannot exhaust memory.
    QImageReader reader(*location);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

std::optional<QString> resourceLocation(const QString &name, const QString &extension) {
    for (const QString &folder : mediaFolders()) {
        const QString path = entryPath(folder, name + QLatin1Char('.') + extension);
        if (QFileInfo(path).isFile()) {
            return QFileInfo(path).absoluteFilePath();
        }
    }
    return std::nullopt;
}
