#pragma once

#include <QRegion>

#include <functional>

class QPainter;
class QWidget;

// Puts a repainted part of a widget on screen at once, without the toolkit's repaint pass: one request to the
// display server for each video frame. The scene host offers one where its window system allows it.
class FramePresenter {
public:
    virtual ~FramePresenter() = default;
    // Paints `area` (the widget's coordinates) with paint, over nothing, and shows it; false when it cannot now,
    // and the widget repaints the usual way.
    virtual bool present(QWidget &widget, const QRegion &area, const std::function<void(QPainter &)> &paint) = 0;
};
