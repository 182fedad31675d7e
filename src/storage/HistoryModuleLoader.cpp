/*
 * Finds the history module on disk, loads it when a file is first asked for, and turns its
 * function table into a HistoryFileAccess. Both callbacks share one LoadedModule, so release
 * unloads exactly what open loaded. File objects must be destroyed before release, because their
 * code lives in the library.
 */
#include "platform/Log.h"
#include "storage/HistoryModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <memory>

namespace {

// Installed: relative to the program's bin folder; build tree: beside the program (as the media module).
QStringList moduleCandidates() {
    // The link resolves to the running program itself, so the folder does not depend on the
    // working directory or on how the program was started.
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QString file = QLatin1String(historyModuleFileName);
    return {QDir::cleanPath(programFolder + QStringLiteral("/" RESTOVA_MEDIA_MODULE_FROM_BINDIR "/") + file),
            QDir::cleanPath(programFolder + QStringLiteral("/" RESTOVA_MEDIA_MODULE_BUILD_DIR "/") + file)};
}

// Used on the store's thread only.
struct LoadedModule {
    std::unique_ptr<QLibrary> library;
    const HistoryModuleFunctions *functions = nullptr;
    bool failureLogged = false;

    // A loaded table is reused until unload(). The candidates are tried in order, and each one
    // that fails is unloaded again, so a null result leaves no library behind.
    const HistoryModuleFunctions *load() {
        if (functions) {
            return functions;
        }
        QStringList failures;
        for (const QString &path : moduleCandidates()) {
            if (!QFileInfo::exists(path)) {
                failures << path + QStringLiteral(": not found");
                continue;
            }
            library = std::make_unique<QLibrary>(path);
            using Entry = const HistoryModuleFunctions *(*)();
            const auto entry = reinterpret_cast<Entry>(library->resolve(historyModuleEntry));
            functions = entry ? entry() : nullptr;
            // The version is compared before any function in the table is called, since a table of
            // another shape could not be read correctly.
            if (functions && functions->version == historyModuleVersion) {
                return functions;
            }
            failures << (entry ? path + QStringLiteral(": version mismatch") : library->errorString());
            functions = nullptr;
            library->unload();
            library.reset();
        }
        if (!failureLogged) {
            failureLogged = true;
            logLine(QStringLiteral("Restova could not load its history module: ") + failures.join(QStringLiteral("; ")));
        }
        return nullptr;
    }

    void unload() {
        if (functions) {
            // The release function and the table are both inside the library, so the call and the
            // reset come before the library goes.
            functions->release();
            functions = nullptr;
        }
        if (library) {
            library->unload();
            library.reset();
        }
    }
};

} // namespace

HistoryFileAccess historyModuleFiles() {
    auto module = std::make_shared<LoadedModule>();
    HistoryFileAccess access;
    access.open = [module](const QString &path, bool readOnly, const Clock &clock, HistoryFileState &state) {
        const HistoryModuleFunctions *functions = module->load();
        return std::unique_ptr<HistoryFile>(functions ? functions->openFile(path, readOnly, clock, state) : nullptr);
    };
    access.release = [module] { module->unload(); };
    return access;
}
