#include "platform/Log.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

// The program's modules (media, history) carry their own copy of the log and are unloaded after their work. syslog
// keeps the name it was opened with by pointer: a name that went away with a module made the program's next log
// line read unmapped memory.
TEST(Log, aModuleThatLoggedAndWasUnloadedLeavesTheProgramsLogWorking) {
    EXPECT_EXIT(
        {
            logLine(QStringLiteral("Restova test: before the module"));
            void *module = dlopen(RESTOVA_LOG_PROBE, RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                _exit(2);
            }
            auto *probe = reinterpret_cast<void (*)()>(dlsym(module, "restovaLogProbe"));
            if (!probe) {
                _exit(3);
            }
            probe();
            dlclose(module);
            logLine(QStringLiteral("Restova test: after the module was unloaded"));
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
