/*
 * Creates disk faults with Linux mounts or permission bits and undoes them in the destructor. Both
 * factories return null and fill in why when a step fails, and otherwise leave why untouched,
 * which callers rely on. The kind stored in the object decides whether the destructor unmounts or
 * restores permissions.
 */
#include "faults/FaultMounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

std::unique_ptr<FaultMount> FaultMount::tinyFileSystem(const QString &folder, qint64 bytes, QString *why) {
    QDir().mkpath(folder);
    if (::geteuid() != 0) {
        *why = QStringLiteral("mounting a tmpfs needs root");
        return nullptr;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("restova-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        *why = QStringLiteral("cannot mount a tmpfs on %1: %2").arg(folder, systemReason());
        return nullptr;
    }
    return std::unique_ptr<FaultMount>(new FaultMount(Kind::mounted, folder));
}

std::unique_ptr<FaultMount> FaultMount::readOnly(const QString &folder, QString *why) {
    const QByteArray path = QFile::encodeName(folder);
    if (::geteuid() != 0) {
        if (::chmod(path.constData(), 0555) != 0) {
            *why = QStringLiteral("cannot make %1 read-only: %2").arg(folder, systemReason());
            return nullptr;
        }
        return std::unique_ptr<FaultMount>(new FaultMount(Kind::permissions, folder));
    }
    // Binding the folder onto itself gives it a mount of its own, so the read-only flag affects
    // this path and not the whole file system.
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        *why = QStringLiteral("cannot bind-mount %1: %2").arg(folder, systemReason());
        return nullptr;
    }
    // The kernel ignores MS_RDONLY on the first bind call, so a second one is needed. On failure
    // the reason is read before umount2 can change errno.
    if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        *why = QStringLiteral("cannot remount %1 read-only: %2").arg(folder, systemReason());
        ::umount2(path.constData(), MNT_DETACH);
        return nullptr;
    }
    return std::unique_ptr<FaultMount>(new FaultMount(Kind::mounted, folder));
}

// MNT_DETACH unmounts even while files are still open. When mounts are stacked on one folder, the
// topmost goes first.
FaultMount::~FaultMount() {
    const QByteArray path = QFile::encodeName(folder);
    if (kind == Kind::mounted) {
        ::umount2(path.constData(), MNT_DETACH);
    } else {
        ::chmod(path.constData(), 0755);
    }
}

bool FaultMount::fill(qint64 leave) {
    const QString filler = folder + QStringLiteral("/filler");
    QFile file(filler);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray block(4096, 'x');
    // Flushing each block makes a full disk show at once instead of leaving data in Qt's buffer.
    while (file.write(block) == block.size() && file.flush()) {
    }
    file.close();
    if (leave > 0) {
        // A filler of 1040384 bytes with leave 4096 shrinks to 1036288; a larger leave than the
        // filler empties it.
        return QFile::resize(filler, std::max<qint64>(0, QFileInfo(filler).size() - leave));
    }
    return true;
}
