#include "platform/Log.h"

// Logs one line from inside a module, as the history module does when it updates a store's schema.
extern "C" __attribute__((visibility("default"))) void restovaLogProbe() {
    logLine(QStringLiteral("Restova test: a line from a module"));
}
