/*
 * Exports a constant table through one C entry point with an unmangled name: the module's version,
 * a maker of SQLite-backed history files, and their release function.
 */
#include "storage/HistoryModule.h"
#include "storage/SqliteHistoryFile.h"

namespace {

HistoryFile *openFile(const QString &path, bool readOnly, const Clock &clock, HistoryFileState &state) {
    return new SqliteHistoryFile(path, readOnly, clock, state);
}

const HistoryModuleFunctions functions{historyModuleVersion, &openFile, &SqliteHistoryFile::release};

} // namespace

extern "C" __attribute__((visibility("default"))) const HistoryModuleFunctions *restova_history_module() {
    return &functions;
}
