/*
 * Shows one week of reminder history and lets the user step through weeks, switch recording, clear
 * the records and export them. The page keeps only the last day of the shown week; refresh() reads
 * everything else from the source again and fills the picture, the labels and the button states.
 * Showing the page, changing week, toggling the setting and clearing all end in refresh(), so no
 * label is updated on its own. Most members of the source may be empty, and each use checks for
 * that or falls back to a default.
 */
#include "editor/HistoryPage.h"

#include "catalogue/Localization.h"
#include "editor/HistoryWeekView.h"
#include "history/HistoryCsv.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

QString dateWords(Instant instant) {
    return QLocale().toString(dateTimeFromInstant(instant).toLocalTime().date(), QLocale::ShortFormat);
}

// Plain text keeps Qt from reading markup into a text that happens to contain angle brackets.
QLabel *wrappingLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

HistoryPage::HistoryPage(HistorySource historySource, QWidget *parent)
    : QWidget(parent), source(std::move(historySource)) {
    setObjectName(QStringLiteral("historyPage"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 12, 16, 12);
    stack->setSpacing(8);

    auto *navigation = new QHBoxLayout;
    auto *earlierWeek = new QPushButton(localizedText(QStringLiteral("history.earlierWeek")), this);
    earlierWeek->setObjectName(QStringLiteral("earlierWeek"));
    laterWeek = new QPushButton(localizedText(QStringLiteral("history.laterWeek")), this);
    laterWeek->setObjectName(QStringLiteral("laterWeek"));
    range = new QLabel(this);
    range->setAlignment(Qt::AlignCenter);
    navigation->addWidget(earlierWeek);
    navigation->addWidget(range, 1);
    navigation->addWidget(laterWeek);
    stack->addLayout(navigation);
    connect(earlierWeek, &QPushButton::clicked, this, [this] { showWeekEnding(lastDay.addDays(-7)); });
    // A step past today is cut back by showWeekEnding(), so this needs no check of its own.
    connect(laterWeek, &QPushButton::clicked, this, [this] { showWeekEnding(lastDay.addDays(7)); });

    view = new HistoryWeekView(this);
    stack->addWidget(view);
    QLabel *key = wrappingLabel(this);
    key->setText(localizedText(QStringLiteral("history.legend")));
    key->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(key);
    // A window taller than the picture needs (many plan rows) leaves the room here.
    stack->addStretch(1);

    todayLabel = wrappingLabel(this);
    todayLabel->setObjectName(QStringLiteral("today"));
    stack->addWidget(todayLabel);
    statusLabel = wrappingLabel(this);
    statusLabel->setObjectName(QStringLiteral("historyStatus"));
    statusLabel->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(statusLabel);

    auto *controls = new QHBoxLayout;
    keep = new QCheckBox(localizedText(QStringLiteral("history.keep")), this);
    keep->setObjectName(QStringLiteral("keepHistory"));
    // Without a keeping function the box starts ticked. It is set before toggled is connected, so
    // building the page does not write the setting back.
    keep->setChecked(!source.keeping || source.keeping());
    auto *clear = new QPushButton(localizedText(QStringLiteral("history.clear")), this);
    clear->setObjectName(QStringLiteral("clearHistory"));
    auto *exportButton = new QPushButton(localizedText(QStringLiteral("history.export")), this);
    exportButton->setObjectName(QStringLiteral("exportHistory"));
    controls->addWidget(keep, 1);
    controls->addWidget(clear);
    controls->addWidget(exportButton);
    stack->addLayout(controls);
    // The refresh follows the new setting because statusText() asks for it first.
    connect(keep, &QCheckBox::toggled, this, [this](bool on) {
        if (source.setKeeping) {
            source.setKeeping(on);
        }
        refresh();
    });
    connect(clear, &QPushButton::clicked, this, [this] { clearHistory(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { exportHistoryFile(); });
    // Only the day is set here; the picture and labels stay empty until the first show calls
    // refresh().
    lastDay = today();
}

QDate HistoryPage::today() const {
    // The source's clock comes first, so that the page and whoever supplied the clock agree on the
    // day; the system time stands in without one. The day is the local one, which may differ from
    // the UTC date around midnight.
    const Instant now = source.clock ? source.clock->now() : instantFromDateTime(QDateTime::currentDateTimeUtc());
    return dateTimeFromInstant(now).toLocalTime().date();
}

void HistoryPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The window system's own show (a window mapped again) brings nothing new.
    if (!event->spontaneous()) {
        refresh();
    }
}

void HistoryPage::showWeekEnding(QDate day) {
    // The shown week may not end after today. With today the 12th and a week ending on the 10th, a
    // step forward asks for the 17th and gets the 12th; a step back from there ends on the 5th, so
    // the weeks move with the day they are counted from.
    lastDay = std::min(day, today());
    refresh();
}

void HistoryPage::refresh() {
    // The zone and today are read once, so both summaries below are cut at the same day borders
    // even if midnight passes meanwhile.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate now = today();
    const QList<ActionID> actions = source.actions ? source.actions() : QList<ActionID>();
    const QHash<ActionID, QString> titles = source.titles ? source.titles() : QHash<ActionID, QString>();
    const auto weekOf = [&](QDate end) {
        const auto [from, to] = weekBounds(end, zone);
        return summarizeWeek(source.store ? source.store->records(from, to) : QList<ReminderRecord>(), end, zone,
                             actions, titles);
    };
    const WeekSummary week = weekOf(lastDay);
    // Today's line always speaks of today, whichever week the picture shows.
    const WeekSummary thisWeek = lastDay == now ? week : weekOf(now);
    // This replaces all the day bars, so the tab order below has to be set again after each call.
    // first() and last() need the week to have at least one day.
    view->show(week, now);
    // Tab reaches the days between the week's buttons and the settings.
    setTabOrder(laterWeek, view->bars().first());
    setTabOrder(view->bars().last(), keep);
    range->setText(weekRangeText(week));
    range->setAccessibleName(range->text());
    laterWeek->setEnabled(lastDay < now);
    // The week that ends today has today as its last entry.
    todayLabel->setText(todayLine(thisWeek.days.last()));
    todayLabel->setAccessibleName(todayLabel->text());
    statusLabel->setText(statusText());
    statusLabel->setAccessibleName(statusLabel->text());
}

QString HistoryPage::todayText() const {
    return todayLabel->text();
}

QString HistoryPage::statusText() const {
    // The setting outranks the store: while recording is off, neither a failure nor the age of the
    // records is mentioned.
    if (source.keeping && !source.keeping()) {
        return localizedText(QStringLiteral("history.notKept"));
    }
    const HistoryStatus status = source.store ? source.store->status() : HistoryStatus{};
    switch (status.state) {
    case HistoryStatus::State::failing:
        return localizedText(QStringLiteral("history.failing"), {dateWords(status.failingSince.value_or(0))});
    case HistoryStatus::State::readOnly:
        return localizedText(QStringLiteral("history.readOnly"));
    // Neither state has a sentence of its own; what is said depends on whether there are records
    // and since when.
    case HistoryStatus::State::closed:
    case HistoryStatus::State::recording:
        break;
    }
    if (!status.recordsSince) {
        return localizedText(QStringLiteral("history.noRecords"));
    }
    return localizedText(status.startedAfresh ? QStringLiteral("history.sinceAfresh") : QStringLiteral("history.since"),
                         {dateWords(*status.recordsSince)});
}

void HistoryPage::clearHistory() {
    // A supplied function replaces the message box altogether, and its false leaves the store
    // untouched.
    if (source.confirmClear) {
        if (!source.confirmClear(this)) {
            return;
        }
    } else {
        QMessageBox box(QMessageBox::Question, localizedText(QStringLiteral("history.clear")),
                        localizedText(QStringLiteral("history.clearQuestion")), QMessageBox::Cancel, this);
        QPushButton *confirm = box.addButton(localizedText(QStringLiteral("history.clearConfirm")),
                                             QMessageBox::DestructiveRole);
        // Return lands on Cancel, so deleting takes a deliberate choice.
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        // Compared with the one confirming button, so Cancel, Escape and closing the box all count
        // as a no.
        if (box.clickedButton() != confirm) {
            return;
        }
    }
    if (source.store) {
        source.store->clear();
    }
    // The picture, today's line and the status all come from the store, so they are read again
    // after clearing.
    refresh();
}

void HistoryPage::exportHistoryFile() {
    QString path;
    if (source.exportPath) {
        path = source.exportPath(this);
    } else {
        // The location is empty where the system names no documents folder; the dialog then starts
        // in the home directory.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        path = QFileDialog::getSaveFileName(
            this, localizedText(QStringLiteral("history.exportTitle")),
            QDir(documents.isEmpty() ? QDir::homePath() : documents)
                .filePath(localizedText(QStringLiteral("history.exportFileName"))),
            localizedText(QStringLiteral("history.exportFilter")));
    }
    // An empty path means the user cancelled, which is no error and brings no message.
    if (path.isEmpty() || !source.store) {
        return;
    }
    QString error;
    // Success is silent; a failure shows the reason that the export put into error.
    if (!exportHistory(*source.store, path, &error)) {
        QMessageBox::warning(this, localizedText(QStringLiteral("history.exportTitle")),
                             localizedText(QStringLiteral("history.exportFailed"), {error}));
    }
}
