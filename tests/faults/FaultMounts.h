#pragma once

#include <QString>

#include <memory>

// A file system fault for one test: a tiny tmpfs, or a folder made read-only. Root mounts
// (root ignores permission bits); others get the permission bits. Undone when destroyed.
class FaultMount {
public:
    // Mounts a tmpfs of the given size on folder (created when missing); nothing, with the reason, when not permitted.
    static std::unique_ptr<FaultMount> tinyFileSystem(const QString &folder, qint64 bytes, QString *why);
    static std::unique_ptr<FaultMount> readOnly(const QString &folder, QString *why);
    ~FaultMount();
    FaultMount(const FaultMount &) = delete;
    FaultMount &operator=(const FaultMount &) = delete;

    // Writes a filler file until the file system is full, then frees `leave` bytes again.
    bool fill(qint64 leave = 0);

private:
    enum class Kind { mounted, permissions };
    FaultMount(Kind kind, QString folder) : kind(kind), folder(std::move(folder)) {}
    Kind kind;
    QString folder;
};
