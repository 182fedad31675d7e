/*
 * Forwards probing, playback-copy and frame-stream calls to a shared library that is loaded at the
 * first such call. Each forwarder fetches the module's function table, calls through it, and turns
 * a null table into its own form of failure.
 */
#include "media/FrameStream.h"
#include "media/MediaModule.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

// Installed: relative to the program's bin folder; build tree: beside the program.
QStringList moduleCandidates() {
    // Resolves the link to the real executable, so the result does not depend on the working
    // directory.
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QString file = QLatin1String(mediaModuleFileName);
    return {QDir::cleanPath(programFolder + QStringLiteral("/" RESTOVA_MEDIA_MODULE_FROM_BINDIR "/") + file),
            QDir::cleanPath(programFolder + QStringLiteral("/" RESTOVA_MEDIA_MODULE_BUILD_DIR "/") + file)};
}

const MediaModuleFunctions *loadMediaModule() {
    QStringList failures;
    for (const QString &path : moduleCandidates()) {
        if (!QFileInfo::exists(path)) {
            failures << path + QStringLiteral(": not found");
            continue;
        }
        // Never unloaded: FFmpeg keeps threads and global state for the life of the process.
        auto *library = new QLibrary(path);
        // Must precede resolve(), which loads the library and applies the hints.
        library->setLoadHints(QLibrary::PreventUnloadHint);
        using Entry = const MediaModuleFunctions *(*)();
        const auto entry = reinterpret_cast<Entry>(library->resolve(mediaModuleEntry));
        const MediaModuleFunctions *functions = entry ? entry() : nullptr;
        // The version is checked before any function pointer is used: with version 4 here, a
        // module reporting 3 is rejected and the next candidate is tried.
        if (functions && functions->version == mediaModuleVersion) {
            return functions;
        }
        // A null entry means loading or symbol lookup failed; its error text must be copied before
        // the library object is deleted.
        failures << (entry ? path + QStringLiteral(": version mismatch") : library->errorString());
        library->unload();
        delete library;
    }
    logLine(QStringLiteral("Restova could not load its media module: ") + failures.join(QStringLiteral("; ")));
    return nullptr;
}

const MediaModuleFunctions *mediaModule() {
    // Initialised once, even with concurrent first callers. A null result is kept too, so a failed
    // load is logged once and not retried.
    static const MediaModuleFunctions *functions = loadMediaModule();
    return functions;
}

ProbeError moduleMissing() {
    return ProbeError{ProbeError::Kind::unreadable, QStringLiteral("the media module is not installed")};
}

} // namespace

Result<VideoProbe, ProbeError> probeVideo(QIODevice &device, const ProbeLimits &limits) {
    const MediaModuleFunctions *module = mediaModule();
    return module ? module->probeVideo(device, limits) : Result<VideoProbe, ProbeError>(moduleMissing());
}

Result<VideoProbe, ProbeError> probeVideoFile(const QString &path, const ProbeLimits &limits) {
    const MediaModuleFunctions *module = mediaModule();
    return module ? module->probeVideoFile(path, limits) : Result<VideoProbe, ProbeError>(moduleMissing());
}

// Called for its side effect: a later probe or stream then finds the table ready.
void loadMediaAhead() { mediaModule(); }

PlaybackCopyOutcome preparePlaybackCopy(const QString &source) {
    const MediaModuleFunctions *module = mediaModule();
    if (!module) {
        return {PlaybackCopyOutcome::Kind::failed, QStringLiteral("the media module is not installed"), 0};
    }
    return module->preparePlaybackCopy(source);
}

std::shared_ptr<FrameStream> FrameStream::acquire(const QString &path, bool repeats) {
    const MediaModuleFunctions *module = mediaModule();
    // Callers get a null stream when the module could not be loaded.
    return module ? module->acquireFrameStream(path, repeats) : nullptr;
}
