#include "shell/TrayMenuPlacement.h"

#include <algorithm>

namespace {

QPoint keptInside(QPoint corner, const QSize &menu, const QRect &area) {
    corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - menu.width())));
    corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - menu.height())));
    return corner;
}

} // namespace

QPoint trayMenuPosition(const QRect &iconGeometry, const QRect &screen, const QRect &available, const QSize &menu) {
    if (iconGeometry.isValid()) {
        const bool iconAbove = iconGeometry.center().y() < screen.center().y();
        const QPoint corner(iconGeometry.left(),
                            iconAbove ? iconGeometry.bottom() + 1 : iconGeometry.top() - menu.height());
        return keptInside(corner, menu, screen);
    }
    const QRect free = available.isValid() ? available : screen;
    const int top = free.top() - screen.top();
    const int bottom = screen.bottom() - free.bottom();
    const int left = free.left() - screen.left();
    const int right = screen.right() - free.right();
    const int widest = std::max({top, bottom, left, right});
    const int rightAligned = free.right() + 1 - menu.width();
    const int bottomAligned = free.bottom() + 1 - menu.height();
    QPoint corner(rightAligned, bottomAligned); // a bottom panel, or none that shows
    if (widest > 0 && top == widest) {
        corner = QPoint(rightAligned, free.top());
    } else if (widest > 0 && bottom != widest && left == widest) {
        corner = QPoint(free.left(), bottomAligned);
    }
    return keptInside(corner, menu, free);
}
