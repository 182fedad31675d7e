#include "platform/Log.h"

#include <QMutex>

#include <cstdio>
#include <cstring>
#include <syslog.h>

namespace {
QMutex logMutex;
std::function<void(const QString &)> observer;
bool syslogOpen = false;
} // namespace

void logLine(const QString &line) {
    const QByteArray bytes = line.toUtf8();
    QMutexLocker lock(&logMutex);
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
    if (!syslogOpen) {
        // syslog keeps the pointer, not the text. This file is also built into modules that are unloaded after
        // their work, and a literal of theirs would go with them: the name lives on the heap, never freed.
        static const char *const ident = strdup("restova");
        openlog(ident, LOG_PID, LOG_USER);
        syslogOpen = true;
    }
    syslog(LOG_NOTICE, "%s", bytes.constData());
    if (observer) {
        observer(line);
    }
}

void setLogObserver(std::function<void(const QString &)> newObserver) {
    QMutexLocker lock(&logMutex);
    observer = std::move(newObserver);
}
