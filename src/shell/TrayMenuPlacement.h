#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the tray's menu opens on a Wayland desktop, where the pointer position an X11 client sees is stale
// over a native panel: beside the icon when the tray host reports where it is, else in the corner at the
// panel's edge of the screen's free area (the edge it takes most room from; the bottom when none shows).
QPoint trayMenuPosition(const QRect &iconGeometry, const QRect &screen, const QRect &available, const QSize &menu);
