#include "shell/TrayMenuPlacement.h"

#include <algorithm>

namespace {

enum class Edge { top, bottom, left, right };

// The panel's edge: the side of the screen the free area leaves out at the anchor, or the side
// the anchor comes nearest when the panel reserves nothing.
Edge panelEdge(const QRect &anchor, const QRect &screen, const QRect &available) {
    const QPoint centre = anchor.center();
    if (centre.y() < available.top()) {
        return Edge::top;
    }
    if (centre.y() > available.bottom()) {
        return Edge::bottom;
    }
    if (centre.x() < available.left()) {
        return Edge::left;
    }
    if (centre.x() > available.right()) {
        return Edge::right;
    }
    const int distances[] = {anchor.top() - screen.top(), screen.bottom() - anchor.bottom(),
                             anchor.left() - screen.left(), screen.right() - anchor.right()};
    return Edge(std::min_element(std::begin(distances), std::end(distances)) - std::begin(distances));
}

} // namespace

QRect trayClickAnchor(const QPoint &click, const QRect &panel) {
    if (panel.width() >= panel.height()) {
        return QRect(click.x(), panel.top(), 1, panel.height());
    }
    return QRect(panel.left(), click.y(), panel.width(), 1);
}

QPoint trayMenuPosition(const QRect &anchor, const QRect &screen, const QRect &available, const QSize &menu) {
    const QRect free = available.isValid() ? available : screen;
    QPoint position;
    switch (panelEdge(anchor, screen, free)) {
    case Edge::top:
        position = QPoint(anchor.left(), std::max(anchor.bottom() + 1, free.top()));
        break;
    case Edge::bottom:
        position = QPoint(anchor.left(), std::min(anchor.top(), free.bottom() + 1) - menu.height());
        break;
    case Edge::left:
        position = QPoint(std::max(anchor.right() + 1, free.left()), anchor.top());
        break;
    case Edge::right:
        position = QPoint(std::min(anchor.left(), free.right() + 1) - menu.width(), anchor.top());
        break;
    }
    // Whole on the free area where it fits.
    position.setX(std::clamp(position.x(), free.left(), std::max(free.left(), free.right() + 1 - menu.width())));
    position.setY(std::clamp(position.y(), free.top(), std::max(free.top(), free.bottom() + 1 - menu.height())));
    return position;
}

QPoint trayMenuCorner(const QRect &screen, const QRect &available, const QSize &menu) {
    const QRect free = available.isValid() ? available : screen;
    const int top = free.top() - screen.top();
    const int bottom = screen.bottom() - free.bottom();
    const int left = free.left() - screen.left();
    const int right = screen.right() - free.right();
    const int widest = std::max({top, bottom, left, right});
    const int rightAligned = free.right() + 1 - menu.width();
    const int bottomAligned = free.bottom() + 1 - menu.height();
    QPoint corner(rightAligned, bottomAligned);
    if (widest > 0 && top == widest) {
        corner = QPoint(rightAligned, free.top());
    } else if (widest > 0 && bottom != widest && left == widest) {
        corner = QPoint(free.left(), bottomAligned);
    }
    corner.setX(std::clamp(corner.x(), free.left(), std::max(free.left(), free.right() + 1 - menu.width())));
    corner.setY(std::clamp(corner.y(), free.top(), std::max(free.top(), free.bottom() + 1 - menu.height())));
    return corner;
}

std::optional<QPoint> trayMenuPositionFromSurvey(const std::vector<OutputSurvey> &outputs, const QSize &menu) {
    const auto under = std::find_if(outputs.begin(), outputs.end(),
                                    [](const OutputSurvey &output) { return output.pointer.has_value(); });
    if (under == outputs.end()) {
        return std::nullopt;
    }
    const QRect screen = under->output;
    const QPoint pointer = *under->pointer;
    const QSize free = under->freeArea.isValid() ? under->freeArea.boundedTo(screen.size()) : screen.size();
    const int reservedHeight = screen.height() - free.height();
    const int reservedWidth = screen.width() - free.width();
    const QPoint local = pointer - screen.topLeft();
    QRect available = screen;
    QRect panel;
    if (reservedHeight > 0 && local.y() < reservedHeight) {
        panel = QRect(screen.left(), screen.top(), screen.width(), reservedHeight);
        available.setTop(panel.bottom() + 1);
    } else if (reservedHeight > 0 && local.y() >= screen.height() - reservedHeight) {
        panel = QRect(screen.left(), screen.bottom() + 1 - reservedHeight, screen.width(), reservedHeight);
        available.setBottom(panel.top() - 1);
    } else if (reservedWidth > 0 && local.x() < reservedWidth) {
        panel = QRect(screen.left(), screen.top(), reservedWidth, screen.height());
        available.setLeft(panel.right() + 1);
    } else if (reservedWidth > 0 && local.x() >= screen.width() - reservedWidth) {
        panel = QRect(screen.right() + 1 - reservedWidth, screen.top(), reservedWidth, screen.height());
        available.setRight(panel.left() - 1);
    }
    const QRect anchor = panel.isValid() ? trayClickAnchor(pointer, panel) : QRect(pointer, QSize(1, 1));
    return trayMenuPosition(anchor, screen, available, menu);
}
