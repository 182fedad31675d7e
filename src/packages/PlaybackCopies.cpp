#include "packages/PlaybackCopies.h"

#include "packages/ActionLibrary.h"
#include "platform/PlaybackCopy.h"
#include "platform/PlaybackCopyKey.h"

#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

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

QFuture<void> preparePlaybackCopiesInBackground(const QString &library) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, library] {
        // Copies of packages installed earlier are made while the user works: at the lowest priority, so a
        // scene's decoding or the user's own programs go first. The pool's thread gets its priority back after.
        const auto thread = pid_t(syscall(SYS_gettid));
        const int priority = getpriority(PRIO_PROCESS, id_t(thread));
        setpriority(PRIO_PROCESS, id_t(thread), 19);
        const ManifestTable manifests = installedManifests(library);
        for (auto it = manifests.cbegin(); it != manifests.cend(); ++it) {
            preparePlaybackCopies(it.key(), library);
        }
        setpriority(PRIO_PROCESS, id_t(thread), priority);
        promise->finish();
    });
    return future;
}
