#include "packages/PlaybackCopies.h"

#include "packages/ActionLibrary.h"
#include "platform/PlaybackCopy.h"
#include "platform/PlaybackCopyKey.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>

#include <functional>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void preparePlaybackCopies(const ActionID &action, const QString &library) {
    if (!installedPackage(action, library)) {
        return; // the built-in media are QuickTime Animation already
    }
    for (const std::optional<QString> &file : {introVideoURL(action, library), idleVideoURL(action, library)}) {
        if (file && QFileInfo(*file).isFile() && !playbackCopySettled(*file)) {
            preparePlaybackCopy(*file);
        }
    }
}

void removeOrphanedPlaybackCopies(const QString &library, const QDateTime &olderThan) {
    // Asked of the library as it is now, after the pass, so a package installed meanwhile counts as present.
    QSet<QString> places;
    const ManifestTable manifests = installedManifests(library);
    for (auto it = manifests.cbegin(); it != manifests.cend(); ++it) {
        for (const std::optional<QString> &file : {introVideoURL(it.key(), library), idleVideoURL(it.key(), library)}) {
            if (file) {
                places.insert(playbackCopyPlace(*file));
            }
        }
    }
    static const QRegularExpression copyName(QStringLiteral("^([0-9a-f]{16})-[0-9a-f]{32}\\.(mov|plain|mov\\.part)$"));
    QDir folder(playbackCopyFolder());
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        const QRegularExpressionMatch match = copyName.match(file.fileName());
        // Newer files may be a copy that an import is making right now for a package this pass did not see.
        if (match.hasMatch() && !places.contains(match.captured(1)) && file.lastModified() < olderThan) {
            folder.remove(file.fileName());
        }
    }
}

namespace {

QFuture<void> runAtLowestPriority(std::function<void()> work) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        // Copies are made while the user works: at the lowest priority, so a scene's decoding or the user's own
        // programs go first. The pool's thread gets its priority back after.
        const auto thread = pid_t(syscall(SYS_gettid));
        const int priority = getpriority(PRIO_PROCESS, id_t(thread));
        setpriority(PRIO_PROCESS, id_t(thread), 19);
        work();
        setpriority(PRIO_PROCESS, id_t(thread), priority);
        promise->finish();
    });
    return future;
}

} // namespace

QFuture<void> preparePlaybackCopiesInBackground(const QString &library) {
    return runAtLowestPriority([library] {
        const QDateTime passStarted = QDateTime::currentDateTimeUtc();
        const ManifestTable manifests = installedManifests(library);
        for (auto it = manifests.cbegin(); it != manifests.cend(); ++it) {
            preparePlaybackCopies(it.key(), library);
        }
        removeOrphanedPlaybackCopies(library, passStarted);
    });
}

QFuture<void> preparePlaybackCopiesInBackground(const QString &library, const QList<ActionID> &actions) {
    return runAtLowestPriority([library, actions] {
        for (const ActionID &action : actions) {
            preparePlaybackCopies(action, library);
        }
    });
}
