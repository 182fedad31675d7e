#pragma once

#include "platform/StatusTray.h"

#include <QIcon>
#include <QImage>

// The sizes trays ask for: 16, 22 and 24 px panels, and larger ones on HiDPI hosts.
inline constexpr int statusIconSizes[] = {16, 22, 24, 32, 48, 64};

// The application's image with the badge over it; without an image, the fallback
// title's cup is drawn instead.
QImage statusIconImage(const QImage &base, const StatusIcon &icon, int size);
QIcon statusIcon(const QImage &base, const StatusIcon &icon);
