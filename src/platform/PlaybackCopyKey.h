#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <optional>
#include <sys/stat.h>

// Names of the QuickTime Animation copies that stand in for ProRes and PNG-in-QuickTime videos at playback, kept in
// $XDG_CACHE_HOME/restova/playback. Qt Core only: the program checks for a copy without loading FFmpeg.

inline QString playbackCopyFolder() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.cache");
    }
    return base + QStringLiteral("/restova/playback");
}

// The first part of a copy's name: which source file it stands in for, whatever its version.
inline QString playbackCopyPlace(const QString &source) {
    const QByteArray place =
        QCryptographicHash::hash(QFileInfo(source).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(place.toHex().left(16));
}

// "<path hash>-<version hash>": the first part names the source file, so older copies of it can be found and
// removed; the second changes with the file's size, modification time or content. The content hash samples a
// large file (16 spread blocks of 64 KiB, the last one included) so that checking at start or playback stays cheap.
inline std::optional<QString> playbackCopyStem(const QString &source) {
    const QByteArray encoded = QFile::encodeName(source);
    struct stat status {};
    if (::stat(encoded.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash version(QCryptographicHash::Sha256);
    version.addData(QByteArrayView("restova playback copy 1\n"));
    version.addData(QByteArray::number(qlonglong(status.st_size)) + ' ' +
                    QByteArray::number(qlonglong(status.st_mtim.tv_sec)) + '.' +
                    QByteArray::number(qlonglong(status.st_mtim.tv_nsec)) + '\n');
    constexpr qint64 block = qint64(64) * 1024;
    constexpr int blocks = 16;
    const qint64 size = status.st_size;
    if (size <= block * blocks) {
        const QByteArray whole = file.readAll();
        if (whole.size() != size) {
            return std::nullopt;
        }
        version.addData(whole);
    } else {
        for (int i = 0; i < blocks; ++i) {
            const qint64 offset = (size - block) * i / (blocks - 1);
            if (!file.seek(offset)) {
                return std::nullopt;
            }
            const QByteArray data = file.read(block);
            if (data.size() != block) {
                return std::nullopt;
            }
            version.addData(data);
        }
    }
    return playbackCopyPlace(source) + QLatin1Char('-') + QString::fromLatin1(version.result().toHex().left(32));
}

// The copy itself.
inline QString playbackCopyFile(const QString &stem) {
    return playbackCopyFolder() + QLatin1Char('/') + stem + QStringLiteral(".mov");
}

// Left where a source needs no copy (it already decodes cheaply), so the next start need not open it to find out.
inline QString playbackPlainMarker(const QString &stem) {
    return playbackCopyFolder() + QLatin1Char('/') + stem + QStringLiteral(".plain");
}

// A copy or a marker exists for this version of source, so there is nothing to prepare. Does not check the copy.
inline bool playbackCopySettled(const QString &source) {
    const std::optional<QString> stem = playbackCopyStem(source);
    return !stem || QFileInfo::exists(playbackCopyFile(*stem)) || QFileInfo::exists(playbackPlainMarker(*stem));
}
