#pragma once

#include <QDir>
#include <QString>

// Where a screenshot of the test's X display goes: one folder per display under the target's
// RESTOVA_SCREENSHOT_DIR, so parallel desktops never overwrite each other's.
inline QString screenshotPath(const QString &name) {
    const QString folder = QStringLiteral(RESTOVA_SCREENSHOT_DIR "/display") +
                           QString::fromLocal8Bit(qgetenv("DISPLAY")).remove(QLatin1Char(':'));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}
