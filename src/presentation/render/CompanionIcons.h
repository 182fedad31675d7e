#pragma once

#include <QImage>
#include <QString>

#include <vector>

// The tray icon and the application icon, drawn from the companion's head and figure.

inline constexpr int trayIconSize = 64;
inline const std::vector<int> applicationIconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

// The face on a round badge; transparent around the badge.
QImage trayIcon(int size);
// The figure on a rounded square.
QImage applicationIcon(int size);
// The same application icon as SVG text.
QByteArray applicationIconSvg();
