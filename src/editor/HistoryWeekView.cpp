/*
 * Draws a week as a row of focusable day bars with a colour legend below. show() throws the old
 * bars and legend away and builds new ones from the summary, handing each bar the same largest
 * count so that heights compare across the week. A bar paints its own day and, on an arrow key,
 * asks its parent view for the neighbouring bar. Each bar's object name is its ISO date, and
 * show() relies on that to give the focus back to the same day after a rebuild.
 */
#include "editor/HistoryWeekView.h"

#include "catalogue/Localization.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int barWidth = 28;
constexpr int barAreaHeight = 120;
constexpr int swatchSize = 10;

bool isDark(const QPalette &palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor lighter(const QColor &colour, const QPalette &palette) {
    // Mixed towards the window colour, so "lighter" reads as fainter in a dark theme too.
    const QColor window = palette.color(QPalette::Window);
    // A channel of 0.2 over a white window gives 0.2 * 0.4 + 1.0 * 0.6 = 0.68; over a black one it
    // gives 0.08.
    const qreal share = 0.4;
    return QColor::fromRgbF(colour.redF() * share + window.redF() * (1 - share),
                            colour.greenF() * share + window.greenF() * (1 - share),
                            colour.blueF() * share + window.blueF() * (1 - share));
}

// Empties the layout but keeps it for refilling. A widget item does not own its widget, so both
// are deleted; a nested layout is its own item, so it is emptied first and then goes with the
// item. Deleting at once, not later, means no old bar is left beside the new ones.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            delete widget;
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

} // namespace

QColor actionColour(const ActionID &action, const QPalette &palette) {
    int hue = 0;
    if (action == ActionID::water()) {
        hue = 205;
    } else if (action == ActionID::eyeMask()) {
        hue = 270;
    } else if (action == ActionID::fruit()) {
        hue = 28;
    } else if (action == ActionID::stretch()) {
        hue = 130;
    } else {
        // Between the built-in hues, fixed by the identity.
        const int slots[] = {0, 55, 90, 170, 240, 310, 340};
        // There are seven slots, so of eight such actions at least two share a hue.
        hue = slots[qHash(action.rawValue()) % std::size(slots)];
    }
    // The lightness moves away from the window colour: paler on dark, deeper on light.
    return QColor::fromHsl(hue, 170, isDark(palette) ? 150 : 110);
}

// The scale is at least 1, since paintEvent() divides by it and a week without reminders has a
// largest count of 0.
DayBar::DayBar(const DaySummary &day, int largest, bool isToday, QWidget *parent)
    : QWidget(parent), summary(day), scale(std::max(1, largest)), today(isToday) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(dayText(summary));
    setToolTip(dayText(summary));
    setObjectName(summary.date.toString(Qt::ISODate));
}

QSize DayBar::sizeHint() const {
    // Two text lines, for the count above and the weekday below, plus the 10 pixels of gaps that
    // paintEvent() leaves around them.
    return {barWidth + 20, barAreaHeight + 2 * fontMetrics().height() + 10};
}

QSize DayBar::minimumSizeHint() const {
    return sizeHint();
}

void DayBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = metrics.height();
    const int bottom = height() - lineHeight - 4;
    const int left = (width() - barWidth) / 2;
    // Room above the tallest bar for its count.
    const int top = lineHeight + 4;
    // Pixels for one reminder. At a height of 162 with 16-pixel lines, bottom is 142 and top is
    // 20; a largest day of 10 gives 12.2 pixels each, so a count of 3 is 36.6 high.
    const double unit = double(std::max(1, bottom - top)) / scale;

    // The upper edge of the stack so far. Every segment drawn moves it up, so the order of the
    // calls below is the order from the ground upwards.
    double y = bottom;
    auto segment = [&](int count, const QColor &fill, const QColor &outline, Qt::PenStyle style) {
        if (count <= 0) {
            return;
        }
        const double h = unit * count;
        const QRectF rect(left, y - h, barWidth, h);
        painter.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
        painter.setPen(style == Qt::NoPen ? QPen(Qt::NoPen) : QPen(outline, 1.5, style));
        // Drawn in by half the pen's width, which keeps a dashed outline inside its own segment.
        painter.drawRect(rect.adjusted(0.75, 0.75, -0.75, -0.75));
        y -= h;
    };
    for (const ActionDay &action : summary.actions) {
        const QColor colour = actionColour(action.action, colours);
        segment(action.taken, colour, colour, Qt::NoPen);
        // The shown count includes the taken ones, so only the rest is drawn faint: 5 shown and 3
        // taken make 3 full and 2 faint.
        segment(action.shown - action.taken, lighter(colour, colours), colour, Qt::NoPen);
    }
    // A second pass, so that the missed ones of all actions lie together above everything that was
    // shown.
    for (const ActionDay &action : summary.actions) {
        const QColor colour = actionColour(action.action, colours);
        segment(action.missed, QColor(), colour, Qt::DashLine);
    }

    painter.setPen(colours.color(QPalette::WindowText));
    const int total = summary.shown() + summary.missedTotal();
    // Placed by where the stack ended; on an empty day y is still bottom and the 0 sits just above
    // the base line.
    const QRect countRect(0, int(y) - lineHeight - 2, width(), lineHeight);
    painter.drawText(countRect, Qt::AlignHCenter | Qt::AlignBottom, QString::number(total));
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawLine(QPointF(2, bottom + 0.5), QPointF(width() - 2, bottom + 0.5));

    QFont dayFont = font();
    dayFont.setBold(today);
    painter.setFont(dayFont);
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(QRect(0, bottom + 2, width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop,
                     QLocale().toString(summary.date, QStringLiteral("ddd")));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void DayBar::keyPressEvent(QKeyEvent *event) {
    // The days read left to right in both languages.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        if (auto *week = dynamic_cast<HistoryWeekView *>(parentWidget())) {
            const QList<DayBar *> bars = week->bars();
            const qsizetype next = bars.indexOf(this) + (event->key() == Qt::Key_Right ? 1 : -1);
            // The row does not wrap round. At either end the focus stays, and the key still counts
            // as handled.
            if (next >= 0 && next < bars.size()) {
                bars.at(next)->setFocus(Qt::TabFocusReason);
            }
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

HistoryWeekView::HistoryWeekView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyPicture"));
    // The fixed height keeps a taller window from stretching the bars.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(localizedText(QStringLiteral("history.picture")));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    days = new QHBoxLayout;
    days->setSpacing(2);
    legend = new QHBoxLayout;
    legend->setSpacing(6);
    stack->addLayout(days);
    stack->addLayout(legend);
}

void HistoryWeekView::show(const WeekSummary &week, QDate today) {
    // Noted by name before anything is deleted, because the bar itself does not survive the
    // rebuild.
    QWidget *focused = focusWidget();
    const QString focusedDay = focused && isAncestorOf(focused) ? focused->objectName() : QString();
    // Emptied before the bars are deleted, so the list holds no pointers to deleted widgets.
    dayBars.clear();
    clearLayout(days);
    clearLayout(legend);
    const int largest = week.largestDay();
    QList<ActionDay> seen;
    for (const DaySummary &day : week.days) {
        auto *bar = new DayBar(day, largest, day.date == today, this);
        days->addWidget(bar, 1);
        if (!dayBars.isEmpty()) {
            setTabOrder(dayBars.last(), bar);
        }
        dayBars << bar;
        // After a change of week the old day may not be in the row, and then no bar takes the
        // focus here.
        if (bar->objectName() == focusedDay) {
            bar->setFocus(Qt::OtherFocusReason);
        }
        for (const ActionDay &action : day.actions) {
            const bool listed = std::any_of(seen.cbegin(), seen.cend(),
                                            [&](const ActionDay &entry) { return entry.action == action.action; });
            // The legend lists an action once, in order of first appearance and with the title
            // from that day; one that was neither shown nor missed all week is left out.
            if (!listed && (action.shown > 0 || action.missed > 0)) {
                seen << action;
            }
        }
    }
    for (const ActionDay &action : seen) {
        QPixmap swatch(swatchSize, swatchSize);
        swatch.fill(actionColour(action.action, palette()));
        auto *mark = new QLabel(this);
        mark->setPixmap(swatch);
        auto *title = new QLabel(action.title, this);
        title->setTextFormat(Qt::PlainText);
        legend->addWidget(mark);
        legend->addWidget(title);
    }
    legend->addStretch(1);
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}
