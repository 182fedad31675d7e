#pragma once

#include "history/WeekSummary.h"

#include <QColor>
#include <QWidget>

class QHBoxLayout;

// One colour per action, the same in every week; built-in actions keep theirs, imported ones get
// one from their identity. Tuned to stay apart on the palette's window colour (light or dark).
QColor actionColour(const ActionID &action, const QPalette &palette);

// One day's bar: its reminders stacked by action, taken ones solid, the others lighter, missed
// ones as dashed outlines. Focusable, and named for a screen reader with every number it shows.
class DayBar final : public QWidget {
public:
    DayBar(const DaySummary &day, int scale, bool today, QWidget *parent);
    const DaySummary &day() const { return summary; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    DaySummary summary;
    int scale;
    bool today;
};

// The week's picture: seven bars and the legend of the actions that appear in it.
class HistoryWeekView final : public QWidget {
public:
    explicit HistoryWeekView(QWidget *parent = nullptr);
    void show(const WeekSummary &week, QDate today);
    QList<DayBar *> bars() const { return dayBars; }

private:
    QList<DayBar *> dayBars;
    QHBoxLayout *days = nullptr;
    QHBoxLayout *legend = nullptr;
};
