#pragma once

#include "platform/PanelProbe.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

// Where a menu opened from the tray icon goes: beside the panel that holds the icon, never over it.
// anchor is the icon's geometry when the host reports it, else the point clicked; screen and
// available are the screen's whole and free areas (the panel lies in the difference).
// The click widened across the panel under it: a wide window spans the click's column, a tall one its row.
QRect trayClickAnchor(const QPoint &click, const QRect &panel);

QPoint trayMenuPosition(const QRect &anchor, const QRect &screen, const QRect &available, const QSize &menu);

// Where the menu opens on a Wayland desktop when the host does not say where the icon is: the pointer
// position an X11 client sees is stale over a native panel, so the corner at the panel's edge of the free
// area (the edge it takes most room from; the bottom right when no panel shows).
QPoint trayMenuCorner(const QRect &screen, const QRect &available, const QSize &menu);

// Where the menu opens from what the compositor told about the output under the pointer: the panel is the
// band its reserved room makes on the pointer's side (a survey says how much room panels take, not where),
// else the edge nearest the pointer. Nothing when no output had the pointer.
std::optional<QPoint> trayMenuPositionFromSurvey(const std::vector<OutputSurvey> &outputs, const QSize &menu);
