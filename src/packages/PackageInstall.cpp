#include "packages/PackageInstall.h"

#include "catalogue/Localization.h"
#include "packages/ActionLibrary.h"
#include "packages/ActionPackage.h"
#include "packages/PlaybackCopies.h"
#include "platform/FileMoves.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError() { return errorNumberText(errno); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd; }
    int release() {
        const int out = fd;
        fd = -1;
        return out;
    }

private:
    int fd;
};

QString folderNotCreated(const QString &folder, int errorNumber) {
    if (errorNumber == 0) {
        return localizedText(QStringLiteral("package.fs.create"), {folder});
    }
    return localizedText(QStringLiteral("package.fs.createReason"), {folder, errorNumberText(errorNumber)});
}

} // namespace

std::optional<QString> copyPlainFile(const QString &source, const QString &target) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    Descriptor in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) {
        return systemError();
    }
    struct stat status {};
    if (::fstat(in.get(), &status) != 0) {
        return systemError();
    }
    if (!S_ISREG(status.st_mode)) {
        return errorNumberText(EINVAL);
    }
    Descriptor out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        return systemError();
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return systemError();
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out.get(), buffer + written, size_t(got - written));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return systemError();
            }
            written += put;
        }
    }
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
        return systemError();
    }
    return std::nullopt;
}

InstallResult installPackage(const QString &source, const QString &library, const InstallSeams &seams) {
    auto reached = [&](InstallStep step, const QString &staging) {
        if (seams.reached) {
            seams.reached(step, staging);
        }
    };
    // A trailing slash from the shell's completion does not change the directory's extension.
    const QString sourceDirectory = QDir::cleanPath(source);
    if (const auto misnamed = checkPackageFolderName(sourceDirectory)) {
        return *misnamed;
    }
    const auto first = readManifest(sourceDirectory);
    if (!first) {
        return first.error();
    }
    reached(InstallStep::checkedSource, {});

    if (library.isEmpty()) {
        return PackageFailure::fileSystem(localizedText(QStringLiteral("package.fs.create"), {library}));
    }
    const QString staging =
        entryPath(library, QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // A read-only or full library is the user's to fix, so the message names the folder and why.
    errno = 0;
    if (!QDir().mkpath(library)) {
        return PackageFailure::fileSystem(folderNotCreated(library, errno));
    }
    if (::mkdir(QFile::encodeName(staging).constData(), 0755) != 0) {
        return PackageFailure::fileSystem(folderNotCreated(staging, errno));
    }
    auto fail = [&](const PackageFailure &failure) -> InstallResult {
        removeQuietly(staging);
        return failure;
    };
    reached(InstallStep::createdStaging, staging);

    QStringList files{manifestFileName, first->introFile};
    if (first->idleFile) {
        files << *first->idleFile;
    }
    if (first->endFrameFile) {
        files << *first->endFrameFile;
    }
    const auto copy = seams.copyFile ? seams.copyFile : copyPlainFile;
    for (const QString &file : files) {
        if (const auto problem = copy(entryPath(sourceDirectory, file), entryPath(staging, file))) {
            return fail(PackageFailure::fileSystem(
                localizedText(QStringLiteral("package.fs.copy"),
                              {entryPath(sourceDirectory, file), entryPath(staging, file), *problem})));
        }
    }
    reached(InstallStep::copied, staging);

    const auto second = readManifest(staging);
    if (!second) {
        return fail(second.error());
    }
    if (second->actionID != first->actionID) {
        return fail(PackageFailure(ActionPackageError::invalidManifest));
    }
    if (const auto media = validateMedia(staging, second.value()); !media) {
        return fail(media.error());
    }
    reached(InstallStep::validated, staging);

    const QString destination = entryPath(library, packageName(second->actionID));
    if (const auto moved = moveIntoPlace(staging, destination); !moved) {
        return fail(PackageFailure::renaming(
            moved.error(), localizedText(QStringLiteral("package.fs.move"),
                                         {destination, errorNumberText(moved.error())})));
    }
    // After an exchange the staging name holds the replaced package.
    removeQuietly(staging);
    return second->actionID;
}

QFuture<InstallResult> installPackageInBackground(const QString &source, const QString &library) {
    auto promise = std::make_shared<QPromise<InstallResult>>();
    QFuture<InstallResult> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, source, library] {
        InstallResult result = installPackage(source, library);
        // Made while the progress window is up, so the first scene of the new package already plays the copy.
        if (result) {
            preparePlaybackCopies(result.value(), library);
        }
        promise->addResult(std::move(result));
        promise->finish();
    });
    return future;
}
