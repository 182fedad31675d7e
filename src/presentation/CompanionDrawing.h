#pragma once

#include "catalogue/ActionID.h"
#include "presentation/CompanionFigure.h"

#include <QColor>
#include <QPainterPath>
#include <QSize>
#include <QWidget>

// The action's prop glyph (cup on a saucer, moon with sleep marks, leaf, figure cooling
// down, sparkles) in drawing-area coordinates, sized like a 42-point symbol.
QPainterPath companionProp(const ActionID &mode);
QColor companionPropColor(const ActionID &mode);

// Draws the figure with the drawing area's top-left corner at the painter's origin.
void paintCompanion(QPainter &painter, const ActionID &mode);

// The drawn companion of the reminder card; 160 × 190 plus the overhang below.
class CompanionDrawing : public QWidget {
    Q_OBJECT
public:
    explicit CompanionDrawing(const ActionID &mode, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ActionID mode;
};
