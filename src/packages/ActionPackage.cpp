#include "packages/ActionPackage.h"

#include "catalogue/Localization.h"
#include "platform/FileMoves.h"
#include "platform/MediaProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString entryPath(const QString &directory, const QString &name) {
    return directory + QLatin1Char('/') + name;
}

namespace {

PackageFailure decodingFailure(const QString &key, const QVariantList &arguments = {}) {
    return PackageFailure::decoding(localizedText(key, arguments));
}

// Reads a present, required or optional key in the order the record declares them.
class ManifestDecoder {
public:
    explicit ManifestDecoder(const QJsonObject &object) : object(object) {}

    std::optional<PackageFailure> failure;

    bool present(const QString &key) const {
        const auto found = object.constFind(key);
        return found != object.constEnd() && !found->isNull();
    }

    std::optional<qint64> integer(const QString &key) {
        if (!require(key)) {
            return std::nullopt;
        }
        const QJsonValue value = object.value(key);
        // Two different fallbacks agree only when the number is an exact 64-bit integer.
        const qint64 a = value.toInteger(0);
        const qint64 b = value.toInteger(1);
        if (!value.isDouble() || a != b) {
            return wrongType(key);
        }
        return a;
    }

    std::optional<QString> string(const QString &key, bool required) {
        if (!present(key)) {
            if (required) {
                require(key);
            }
            return std::nullopt;
        }
        const QJsonValue value = object.value(key);
        if (!value.isString()) {
            wrongType(key);
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<QJsonObject> nested(const QString &key) {
        if (!present(key)) {
            return std::nullopt;
        }
        const QJsonValue value = object.value(key);
        if (!value.isObject()) {
            wrongType(key);
            return std::nullopt;
        }
        return value.toObject();
    }

private:
    bool require(const QString &key) {
        if (failure) {
            return false;
        }
        if (!present(key)) {
            failure = decodingFailure(QStringLiteral("package.decode.missing"), {key});
            return false;
        }
        return true;
    }

    std::nullopt_t wrongType(const QString &key) {
        if (!failure) {
            failure = decodingFailure(QStringLiteral("package.decode.type"), {key});
        }
        return std::nullopt;
    }

    QJsonObject object;
};

bool isTrimmed(char32_t c) {
    if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85) {
        return true;
    }
    const auto category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

qsizetype graphemeCount(const QString &text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

PackageFailure invalidManifest(const char *factsKey, const QVariantList &arguments = {}) {
    return PackageFailure(ActionPackageError::invalidManifest, localizedText(QString::fromLatin1(factsKey), arguments));
}

Result<Done, PackageFailure> checkSchema(const ActionPackageManifest &manifest) {
    switch (manifest.schemaVersion) {
    case 1:
        if (!manifest.actionID.isBuiltIn() || manifest.names || manifest.ending) {
            return invalidManifest("package.facts.schema1");
        }
        break;
    case 2:
        if (!manifest.ending) {
            return invalidManifest("package.facts.ending");
        }
        if (manifest.actionID.isCustom() &&
            (!manifest.names || !isValidName(manifest.names->zh) || !isValidName(manifest.names->en))) {
            return invalidManifest("package.facts.names");
        }
        break;
    default:
        return invalidManifest("package.facts.schema", {manifest.schemaVersion});
    }
    if (manifest.introFile != introFileName || (manifest.idleFile && *manifest.idleFile != idleFileName) ||
        (manifest.endFrameFile && *manifest.endFrameFile != endFrameFileName)) {
        return invalidManifest("package.facts.files");
    }
    if (manifest.width < 1 || manifest.height < 1) {
        return invalidManifest("package.facts.dimensions");
    }
    return Done{};
}

// Opens without following a link and refuses anything but a regular file, so a file
// swapped for a link or a FIFO after it was examined is not read through.
Result<QByteArray, PackageFailure> readSmallFile(const QString &path, qint64 limit) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return PackageFailure::fileSystem(
            localizedText(QStringLiteral("package.fs.read"), {path, errorNumberText(errno)}));
    }
    QFile file;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return invalidManifest("package.facts.noManifest");
    }
    if (status.st_size > limit) {
        return invalidManifest("package.facts.manifestSize");
    }
    QByteArray data = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        return PackageFailure::fileSystem(localizedText(QStringLiteral("package.fs.read"), {path, file.errorString()}));
    }
    if (data.size() > limit) {
        return invalidManifest("package.facts.manifestSize");
    }
    return data;
}

QString probeErrorText(const QString &file, const ProbeError &error) {
    switch (error.kind) {
    case ProbeError::Kind::noDecoder:
        return localizedText(QStringLiteral("package.media.codec"), {file, error.detail});
    case ProbeError::Kind::tooLarge:
        return localizedText(QStringLiteral("package.media.large"), {file});
    case ProbeError::Kind::tooSlow:
    case ProbeError::Kind::readLimit:
        return localizedText(QStringLiteral("package.media.slow"), {file});
    case ProbeError::Kind::unreadable:
        break;
    }
    return localizedText(QStringLiteral("package.media.unreadable"), {file, error.detail});
}

Result<double, PackageFailure> checkVideo(const QString &directory, const QString &file,
                                          const ActionPackageManifest &manifest) {
    const auto probe = probeVideoFile(entryPath(directory, file));
    if (!probe) {
        return PackageFailure::media(probeErrorText(file, probe.error()));
    }
    if (!probe->hasVideo) {
        return PackageFailure(ActionPackageError::missingVideo,
                              localizedText(QStringLiteral("package.facts.noTrack"), {file}));
    }
    if (!probe->hasAlpha) {
        return PackageFailure(ActionPackageError::opaqueVideo,
                              localizedText(QStringLiteral("package.facts.alpha"), {file, probe->pixelFormat}));
    }
    if (probe->width != manifest.width || probe->height != manifest.height) {
        return PackageFailure(ActionPackageError::invalidDimensions,
                              localizedText(QStringLiteral("package.facts.size"),
                                            {file, probe->width, probe->height, manifest.width, manifest.height}));
    }
    const double seconds = probe->durationSeconds;
    if (!std::isfinite(seconds) || seconds <= 0) {
        return PackageFailure(ActionPackageError::invalidDuration,
                              localizedText(QStringLiteral("package.facts.noDuration"), {file}));
    }
    if (seconds > longestVideoSeconds) {
        // Rounded down, so a video just over the limit never reads as exactly 30.0 s.
        const QString shown = QLocale().toString(std::floor(seconds * 10) / 10, 'f', 1);
        const char *key = file == idleFileName ? "package.facts.idleDuration" : "package.facts.duration";
        return PackageFailure(ActionPackageError::invalidDuration, localizedText(QString::fromLatin1(key), {shown}));
    }
    return seconds;
}

} // namespace

std::optional<PackageFailure> checkPackageFolderName(const QString &directory) {
    if (QFileInfo(QDir::cleanPath(directory)).suffix() == packageExtension) {
        return std::nullopt;
    }
    return invalidManifest("package.facts.extension");
}

QString aspectNote(qint64 width, qint64 height) {
    if (width < 1 || height < 1) {
        return {};
    }
    // Displays run from 4:3 to 21:9; a video outside that range loses much of itself on every one.
    const double aspect = double(width) / double(height);
    if (aspect >= 4.0 / 3.0 - 0.01 && aspect <= 64.0 / 27.0 + 0.01) {
        return {};
    }
    return localizedText(QStringLiteral("package.facts.aspect"), {width, height});
}

bool isPlainFile(const QString &directory, const QString &name) {
    const QByteArray path = QFile::encodeName(entryPath(directory, name));
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isValidName(const QString &name) {
    const QList<uint> points = name.toUcs4();
    qsizetype first = 0;
    qsizetype last = points.size();
    while (first < last && isTrimmed(points[first])) {
        ++first;
    }
    while (last > first && isTrimmed(points[last - 1])) {
        --last;
    }
    if (first == last) {
        return false;
    }
    for (const uint point : points) {
        const auto category = QChar::category(char32_t(point));
        if (category == QChar::Other_Control || category == QChar::Other_Format) {
            return false;
        }
    }
    return graphemeCount(name) <= 100;
}

Result<ActionPackageManifest, PackageFailure> decodeManifest(const QByteArray &data) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return decodingFailure(QStringLiteral("package.decode.syntax"), {parseError.errorString()});
    }
    if (!document.isObject()) {
        return decodingFailure(QStringLiteral("package.decode.root"));
    }
    ManifestDecoder decoder(document.object());
    ActionPackageManifest manifest;

    const auto schemaVersion = decoder.integer(QStringLiteral("schemaVersion"));
    const auto action = decoder.string(QStringLiteral("actionID"), true);
    if (decoder.failure) {
        return *decoder.failure;
    }
    const auto actionID = decodeActionID(*action);
    if (!actionID) {
        return PackageFailure(actionID.error(), localizedText(QStringLiteral("package.facts.action"), {*action}));
    }
    manifest.schemaVersion = *schemaVersion;
    manifest.actionID = actionID.value();

    const auto introFile = decoder.string(QStringLiteral("introFile"), true);
    manifest.idleFile = decoder.string(QStringLiteral("idleFile"), false);
    manifest.endFrameFile = decoder.string(QStringLiteral("endFrameFile"), false);
    const auto width = decoder.integer(QStringLiteral("width"));
    const auto height = decoder.integer(QStringLiteral("height"));
    const auto names = decoder.nested(QStringLiteral("names"));
    if (decoder.failure) {
        return *decoder.failure;
    }
    manifest.introFile = *introFile;
    manifest.width = *width;
    manifest.height = *height;
    if (names) {
        ManifestDecoder inner(*names);
        const auto zh = inner.string(QStringLiteral("zh"), true);
        const auto en = inner.string(QStringLiteral("en"), true);
        if (inner.failure) {
            return *inner.failure;
        }
        manifest.names = ActionNames{*zh, *en};
    }
    if (const auto ending = decoder.string(QStringLiteral("ending"), false)) {
        manifest.ending = actionEndingFromRaw(*ending);
        if (!manifest.ending) {
            return decodingFailure(QStringLiteral("package.decode.ending"), {*ending});
        }
    }
    if (decoder.failure) {
        return *decoder.failure;
    }
    return manifest;
}

Result<ActionPackageManifest, PackageFailure> readManifest(const QString &directory) {
    if (!isPlainFile(directory, manifestFileName)) {
        return invalidManifest("package.facts.noManifest");
    }
    const auto data = readSmallFile(entryPath(directory, manifestFileName), manifestSizeLimit);
    if (!data) {
        return data.error();
    }
    auto manifest = decodeManifest(data.value());
    if (!manifest) {
        return manifest;
    }
    if (const auto rules = checkSchema(manifest.value()); !rules) {
        return rules.error();
    }
    const ActionPackageManifest &checked = manifest.value();
    for (const std::optional<QString> &video : {std::optional(checked.introFile), checked.idleFile}) {
        if (video && !isPlainFile(directory, *video)) {
            return PackageFailure(ActionPackageError::missingVideo,
                                  localizedText(QStringLiteral("package.facts.missingFile"), {*video}));
        }
    }
    if (checked.endFrameFile && !isPlainFile(directory, *checked.endFrameFile)) {
        return PackageFailure(ActionPackageError::missingEndFrame,
                              localizedText(QStringLiteral("package.facts.missingFile"), {*checked.endFrameFile}));
    }
    return manifest;
}

Result<MediaReport, PackageFailure> validateMedia(const QString &directory, const ActionPackageManifest &manifest) {
    MediaReport report;
    const auto intro = checkVideo(directory, manifest.introFile, manifest);
    if (!intro) {
        return intro.error();
    }
    report.introSeconds = intro.value();
    if (manifest.idleFile) {
        const auto idle = checkVideo(directory, *manifest.idleFile, manifest);
        if (!idle) {
            return idle.error();
        }
        report.idleSeconds = idle.value();
    }
    return report;
}
