#pragma once

#include "packages/ActionPackageManifest.h"
#include "packages/PackageFailure.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

inline const QString manifestFileName = QStringLiteral("manifest.json");
inline const QString introFileName = QStringLiteral("intro.mov");
inline const QString idleFileName = QStringLiteral("idle.mov");
inline const QString endFrameFileName = QStringLiteral("end.png");
inline const QString packageExtension = QStringLiteral("buddyaction");

// A manifest bigger than this is refused before it is read into memory.
constexpr qint64 manifestSizeLimit = qint64(1024) * 1024;
constexpr double longestVideoSeconds = 30.0;

// The folder's name must end in ".buddyaction"; the failure says so.
std::optional<PackageFailure> checkPackageFolderName(const QString &directory);
// A note for a video not at a display's shape: it is scaled to fill each display and cropped.
QString aspectNote(qint64 width, qint64 height);

// True for an existing regular file that is not a symbolic link (never followed).
bool isPlainFile(const QString &directory, const QString &name);
// An entry of a package directory (or of the library folder).
QString entryPath(const QString &directory, const QString &name);

// JSON to manifest: presence and types only; an unknown action is invalidManifest.
Result<ActionPackageManifest, PackageFailure> decodeManifest(const QByteArray &data);
// Trimmed not empty, at most 100 grapheme clusters untrimmed, no Cc or Cf characters.
bool isValidName(const QString &name);
// Reads and examines "manifest.json" and the presence of the files it names.
Result<ActionPackageManifest, PackageFailure> readManifest(const QString &directory);

// The probed facts of the videos that passed, for summaries.
struct MediaReport {
    double introSeconds = 0;
    std::optional<double> idleSeconds;
};

// Video track, alpha channel, size and duration of the intro and idle videos. Synchronous and
// slow: call it off the main thread.
Result<MediaReport, PackageFailure> validateMedia(const QString &directory, const ActionPackageManifest &manifest);
