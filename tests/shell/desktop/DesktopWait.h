#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QString>
#include <QTest>

#include <functional>

// Waits for a condition while the event loop runs, so D-Bus calls and windows are answered meanwhile.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

// Screenshots are kept per display, so parallel desktops never overwrite each other's.
inline QString screenshotPath(const QString &name) {
    const QString folder = QStringLiteral(RESTOVA_SCREENSHOT_DIR "/display") +
                           QString::fromLocal8Bit(qgetenv("DISPLAY")).remove(QLatin1Char(':'));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}
