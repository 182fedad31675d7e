#pragma once

#include "storage/HistoryFile.h"

// The SQLite side of the history as the program loads it: for each batch of work the store's thread
// loads the module, opens the file, and unloads both again, so an idle Restova maps no SQLite.
struct HistoryModuleFunctions {
    int version = 0;
    HistoryFile *(*openFile)(const QString &path, bool readOnly, const Clock &clock, HistoryFileState &state) = nullptr;
    // Frees what SQLite keeps for the process; the module may be unloaded after it.
    void (*release)() = nullptr;
};

// Bumped whenever HistoryModuleFunctions or a type it passes changes shape.
inline constexpr int historyModuleVersion = 1;
inline constexpr char historyModuleFileName[] = "restova-history.so";
inline constexpr char historyModuleEntry[] = "restova_history_module";

// Loads the module for each batch and unloads it after; the first failure to load is logged.
HistoryFileAccess historyModuleFiles();
