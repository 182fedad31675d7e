#include "platform/Log.h"
#include "platform/MediaModule.h"
#include "platform/MediaTask.h"
#include "platform/media/FrameStream.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QProcess>

#include <atomic>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

namespace {

// Installed: relative to the program's bin folder; build tree: beside the program.
QStringList moduleCandidates() {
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
        library->setLoadHints(QLibrary::PreventUnloadHint);
        using Entry = const MediaModuleFunctions *(*)();
        const auto entry = reinterpret_cast<Entry>(library->resolve(mediaModuleEntry));
        const MediaModuleFunctions *functions = entry ? entry() : nullptr;
        if (functions && functions->version == mediaModuleVersion) {
            return functions;
        }
        failures << (entry ? path + QStringLiteral(": version mismatch") : library->errorString());
        library->unload();
        delete library;
    }
    logLine(QStringLiteral("Restova could not load its media module: ") + failures.join(QStringLiteral("; ")));
    return nullptr;
}

std::atomic<bool> moduleLoaded{false};

const MediaModuleFunctions *mediaModule() {
    static const MediaModuleFunctions *functions = [] {
        const MediaModuleFunctions *loaded = loadMediaModule();
        moduleLoaded = true;
        return loaded;
    }();
    return functions;
}

ProbeError moduleMissing() {
    return ProbeError{ProbeError::Kind::unreadable, QStringLiteral("the media module is not installed")};
}

Result<VideoProbe, ProbeError> probeInProcess(const QString &path, const ProbeLimits &limits) {
    const MediaModuleFunctions *module = mediaModule();
    return module ? module->probeVideoFile(path, limits) : Result<VideoProbe, ProbeError>(moduleMissing());
}

PlaybackCopyOutcome copyInProcess(const QString &source) {
    const MediaModuleFunctions *module = mediaModule();
    if (!module) {
        return {PlaybackCopyOutcome::Kind::failed, QStringLiteral("the media module is not installed"), 0};
    }
    return module->preparePlaybackCopy(source);
}

// A task's answer, or why there is none.
struct TaskAnswer {
    std::optional<QJsonObject> answer;
    bool timedOut = false;
    bool started = false;
    QString failure;
};

// Runs a copy of this program for one task; the module, FFmpeg and whatever they allocate go with it.
TaskAnswer runTask(const QStringList &arguments, int timeoutMilliseconds) {
    TaskAnswer result;
    QProcess child;
    child.setProgram(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    child.setArguments(QStringList{QLatin1String(mediaTaskSwitch)} + arguments);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QIODevice::ReadOnly);
    if (!child.waitForStarted(10000)) {
        result.failure = child.errorString();
        return result;
    }
    result.started = true;
    if (!child.waitForFinished(timeoutMilliseconds)) {
        child.kill();
        child.waitForFinished(2000);
        result.timedOut = true;
        return result;
    }
    const QJsonDocument document = QJsonDocument::fromJson(child.readAllStandardOutput());
    if (child.exitStatus() != QProcess::NormalExit || !document.isObject()) {
        result.failure = child.exitStatus() == QProcess::CrashExit ? QStringLiteral("it crashed")
                                                                   : QStringLiteral("it gave no answer");
        return result;
    }
    result.answer = document.object();
    return result;
}

QJsonObject probeAnswer(const Result<VideoProbe, ProbeError> &probe) {
    if (!probe) {
        return {{QStringLiteral("error"), int(probe.error().kind)}, {QStringLiteral("detail"), probe.error().detail}};
    }
    return {{QStringLiteral("hasVideo"), probe->hasVideo},
            {QStringLiteral("hasAlpha"), probe->hasAlpha},
            {QStringLiteral("width"), double(probe->width)},
            {QStringLiteral("height"), double(probe->height)},
            {QStringLiteral("duration"),
             std::isfinite(probe->durationSeconds) ? QJsonValue(probe->durationSeconds) : QJsonValue()},
            {QStringLiteral("codec"), probe->codecName},
            {QStringLiteral("pixelFormat"), probe->pixelFormat}};
}

Result<VideoProbe, ProbeError> probeFromAnswer(const QJsonObject &answer) {
    if (answer.contains(QStringLiteral("error"))) {
        const int kind = answer.value(QStringLiteral("error")).toInt();
        const bool known = kind >= int(ProbeError::Kind::unreadable) && kind <= int(ProbeError::Kind::readLimit);
        return ProbeError{known ? ProbeError::Kind(kind) : ProbeError::Kind::unreadable,
                          answer.value(QStringLiteral("detail")).toString()};
    }
    VideoProbe probe;
    probe.hasVideo = answer.value(QStringLiteral("hasVideo")).toBool();
    probe.hasAlpha = answer.value(QStringLiteral("hasAlpha")).toBool();
    probe.width = qint64(answer.value(QStringLiteral("width")).toDouble());
    probe.height = qint64(answer.value(QStringLiteral("height")).toDouble());
    const QJsonValue duration = answer.value(QStringLiteral("duration"));
    probe.durationSeconds = duration.isDouble() ? duration.toDouble() : std::numeric_limits<double>::quiet_NaN();
    probe.codecName = answer.value(QStringLiteral("codec")).toString();
    probe.pixelFormat = answer.value(QStringLiteral("pixelFormat")).toString();
    return probe;
}

QJsonObject copyAnswer(const PlaybackCopyOutcome &outcome) {
    return {{QStringLiteral("kind"), int(outcome.kind)},
            {QStringLiteral("detail"), outcome.detail},
            {QStringLiteral("seconds"), outcome.seconds}};
}

void logTaskFailure(const QString &path, const TaskAnswer &task) {
    logLine(QStringLiteral("Restova's media helper for %1 %2")
                .arg(QFileInfo(path).fileName(),
                     task.timedOut ? QStringLiteral("took too long") : QStringLiteral("failed: ") + task.failure));
}

} // namespace

Result<VideoProbe, ProbeError> probeVideo(QIODevice &device, const ProbeLimits &limits) {
    const MediaModuleFunctions *module = mediaModule();
    return module ? module->probeVideo(device, limits) : Result<VideoProbe, ProbeError>(moduleMissing());
}

Result<VideoProbe, ProbeError> probeVideoFile(const QString &path, const ProbeLimits &limits) {
    if (moduleLoaded) {
        return probeInProcess(path, limits);
    }
    // Margin for the helper's own start.
    const TaskAnswer task = runTask({QStringLiteral("probe"), path, QString::number(limits.readLimitBytes),
                                     QString::number(limits.deadlineMilliseconds), QString::number(limits.maxPixels)},
                                    limits.deadlineMilliseconds + 10000);
    if (!task.started) {
        logTaskFailure(path, task);
        return probeInProcess(path, limits);
    }
    if (task.timedOut) {
        return ProbeError{ProbeError::Kind::tooSlow, {}};
    }
    if (!task.answer) {
        logTaskFailure(path, task);
        return ProbeError{ProbeError::Kind::unreadable, QStringLiteral("reading it stopped the media helper")};
    }
    return probeFromAnswer(*task.answer);
}

void loadMediaAhead() { mediaModule(); }

PlaybackCopyOutcome preparePlaybackCopy(const QString &source) {
    if (moduleLoaded) {
        return copyInProcess(source);
    }
    constexpr int copyLimitMilliseconds = 30 * 60 * 1000;
    const TaskAnswer task = runTask({QStringLiteral("copy"), source}, copyLimitMilliseconds);
    if (!task.started) {
        logTaskFailure(source, task);
        return copyInProcess(source);
    }
    if (!task.answer) {
        logTaskFailure(source, task);
        return {PlaybackCopyOutcome::Kind::failed,
                task.timedOut ? QStringLiteral("it took too long") : QStringLiteral("the media helper failed"), 0};
    }
    const int kind = task.answer->value(QStringLiteral("kind")).toInt();
    const bool known =
        kind >= int(PlaybackCopyOutcome::Kind::notNeeded) && kind <= int(PlaybackCopyOutcome::Kind::failed);
    return {known ? PlaybackCopyOutcome::Kind(kind) : PlaybackCopyOutcome::Kind::failed,
            task.answer->value(QStringLiteral("detail")).toString(),
            task.answer->value(QStringLiteral("seconds")).toDouble()};
}

int runMediaTask(int argc, char **argv) {
    QStringList arguments;
    for (int i = 2; i < argc; ++i) {
        arguments << QFile::decodeName(argv[i]);
    }
    QJsonObject answer;
    if (arguments.size() == 5 && arguments[0] == QLatin1String("probe")) {
        ProbeLimits limits;
        limits.readLimitBytes = arguments[2].toLongLong();
        limits.deadlineMilliseconds = arguments[3].toInt();
        limits.maxPixels = arguments[4].toLongLong();
        answer = probeAnswer(probeInProcess(arguments[1], limits));
    } else if (arguments.size() == 2 && arguments[0] == QLatin1String("copy")) {
        setpriority(PRIO_PROCESS, 0, 19); // made while the user works
        answer = copyAnswer(copyInProcess(arguments[1]));
    } else {
        std::fprintf(stderr, "%s: unknown media task\n", mediaTaskSwitch);
        return 2;
    }
    const QByteArray text = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    // The detached decoding threads and FFmpeg's state need no orderly end.
    std::_Exit(0);
}

std::shared_ptr<FrameStream> FrameStream::acquire(const QString &path, bool repeats) {
    const MediaModuleFunctions *module = mediaModule();
    return module ? module->acquireFrameStream(path, repeats) : nullptr;
}
