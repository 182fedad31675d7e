#include "support/VideoFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

QStringList encoderArguments(const FixtureVideo &video) {
    const QString source = QStringLiteral("color=c=0x3080C0@0.5:s=%1x%2:r=%3:d=%4")
                               .arg(video.width)
                               .arg(video.height)
                               .arg(video.frameRate)
                               .arg(video.seconds) +
                           (video.moving ? QStringLiteral("[colour];color=c=white:s=8x8:r=%1:d=%2[square];"
                                                          "[colour][square]overlay=x=n*4:y=8:format=auto")
                                               .arg(video.frameRate)
                                               .arg(video.seconds)
                                         : QString());
    auto lavfi = [&](const QString &format) {
        QStringList arguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              source + QStringLiteral(",format=") + format +
                                  (video.moving ? QStringLiteral("[out0]") : QString())};
        if (video.audioSeconds > 0) {
            const QString silence = QStringLiteral("anullsrc=r=8000:cl=mono:d=%1").arg(video.audioSeconds);
            arguments << QStringList{"-f", "lavfi", "-i", silence, "-c:a", "pcm_s16le"};
        }
        return arguments;
    };
    switch (video.codec) {
    case FixtureCodec::quickTimeAnimation:
        return lavfi(QStringLiteral("argb")) + QStringList{"-c:v", "qtrle", "-f", "mov"};
    case FixtureCodec::png:
        return lavfi(QStringLiteral("rgba")) + QStringList{"-c:v", "png", "-f", "mov"};
    case FixtureCodec::prores4444:
        return lavfi(QStringLiteral("yuva444p10le")) +
               QStringList{"-c:v", "prores_ks", "-profile:v", "4444", "-f", "mov"};
    case FixtureCodec::vp9Alpha:
        return lavfi(QStringLiteral("yuva420p")) +
               QStringList{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-f", "webm"};
    case FixtureCodec::h264:
        return lavfi(QStringLiteral("yuv420p")) + QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-f", "mov"};
    case FixtureCodec::audioOnly:
        return QStringList{"-f",   "lavfi", "-i", QStringLiteral("sine=d=%1").arg(video.seconds),
                           "-c:a", "aac",   "-f", "mov"};
    }
    return {};
}

// Shared by the test processes of one user, so ctest encodes each fixture once.
QString cacheFolder() {
    const QString folder = QDir::tempPath() + QStringLiteral("/restova-fixture-videos-%1").arg(getuid());
    QDir().mkpath(folder);
    return folder;
}

} // namespace

QString fixtureCodecName(FixtureCodec codec) {
    switch (codec) {
    case FixtureCodec::quickTimeAnimation:
        return QStringLiteral("qtrle");
    case FixtureCodec::png:
        return QStringLiteral("png");
    case FixtureCodec::prores4444:
        return QStringLiteral("prores4444");
    case FixtureCodec::vp9Alpha:
        return QStringLiteral("vp9alpha");
    case FixtureCodec::h264:
        return QStringLiteral("h264");
    case FixtureCodec::audioOnly:
        return QStringLiteral("audio");
    }
    return {};
}

std::optional<QString> writeFixtureVideo(const QString &path, const FixtureVideo &video) {
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    const QString cached =
        cacheFolder() + QLatin1Char('/') +
        (QStringLiteral("%1-%2x%3-%4s-%5fps.mov")
             .arg(fixtureCodecName(video.codec))
             .arg(video.width)
             .arg(video.height)
             .arg(video.seconds)
             .arg(video.frameRate)
             .replace(QStringLiteral(".mov"), video.moving ? QStringLiteral("-moving.mov") : QStringLiteral(".mov"))
             .replace(QStringLiteral(".mov"), video.audioSeconds > 0
                                                  ? QStringLiteral("-audio%1s.mov").arg(video.audioSeconds)
                                                  : QStringLiteral(".mov")));
    if (!QFile::exists(cached)) {
        // Encoded under a private name and renamed, so a concurrent reader never sees half a file.
        const QString partial = cached + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} +
                                                   encoderArguments(video) + QStringList{partial});
        if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
            QFile::remove(partial);
            return QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(ffmpeg.readAll());
        }
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(cached).constData()) != 0) {
            QFile::remove(partial);
            return QStringLiteral("cannot store the fixture ") + cached;
        }
    }
    QFile::remove(path);
    if (!QFile::copy(cached, path)) {
        return QStringLiteral("cannot copy the fixture to ") + path;
    }
    return std::nullopt;
}
