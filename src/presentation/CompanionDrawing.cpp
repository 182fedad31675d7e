#include "presentation/CompanionDrawing.h"

#include "catalogue/Localization.h"

#include <QPainter>

namespace {

CompanionGlyph glyphFor(const ActionID &mode) {
    switch (mode.kind()) {
    case ActionID::Kind::water:
        return CompanionGlyph::cupAndSaucer;
    case ActionID::Kind::eyeMask:
        return CompanionGlyph::moonWithSleepMarks;
    case ActionID::Kind::fruit:
        return CompanionGlyph::leaf;
    case ActionID::Kind::stretch:
        return CompanionGlyph::figureCoolingDown;
    case ActionID::Kind::custom:
        break;
    }
    return CompanionGlyph::sparkles;
}

} // namespace

QPainterPath companionProp(const ActionID &mode) {
    return companionGlyph(glyphFor(mode));
}

QColor companionPropColor(const ActionID &mode) {
    return mode == ActionID::water() ? companionPropWhite : companionPropPink;
}

void paintCompanion(QPainter &painter, const ActionID &mode) {
    paintCompanionFigure(painter, cardPose(glyphFor(mode), companionPropColor(mode)));
}

CompanionDrawing::CompanionDrawing(const ActionID &mode, QWidget *parent) : QWidget(parent), mode(mode) {
    setAccessibleName(localizedText(QStringLiteral("reminder.art"), {builtInTitle(mode)}));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(companionSize.width(), companionSize.height() + companionOverhang);
}

QSize CompanionDrawing::sizeHint() const {
    return QSize(companionSize.width(), companionSize.height() + companionOverhang);
}

void CompanionDrawing::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintCompanion(painter, mode);
}
