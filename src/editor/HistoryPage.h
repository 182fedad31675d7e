#pragma once

#include "history/HistoryStore.h"
#include "history/WeekSummary.h"

#include <QWidget>

#include <functional>

class HistoryWeekView;
class QCheckBox;
class QLabel;
class QPushButton;

// What the history part reads and changes; main() wires it to the store and the recorder.
struct HistorySource {
    HistoryStore *store = nullptr;
    const Clock *clock = nullptr;
    // The visible actions in order, with their titles now.
    std::function<QList<ActionID>()> actions;
    std::function<QHash<ActionID, QString>()> titles;
    std::function<bool()> keeping;
    std::function<void(bool)> setKeeping;
    // Asks the user; true to go on. Empty: always.
    std::function<bool(QWidget *parent)> confirmClear;
    // The file to export to, or empty when the user cancelled. Empty function: a file dialog.
    std::function<QString(QWidget *parent)> exportPath;
};

// The plan editor's history tab: a week's picture, a week back and forth, today in words, the
// store's state, the setting, clearing and the export.
class HistoryPage final : public QWidget {
public:
    explicit HistoryPage(HistorySource source, QWidget *parent = nullptr);

    // Reads the shown week again (the page does on showing).
    void refresh();
    void showWeekEnding(QDate lastDay);
    QDate weekEnding() const { return lastDay; }
    HistoryWeekView *picture() const { return view; }
    QString todayText() const;
    QString statusText() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void exportHistoryFile();
    void clearHistory();
    QDate today() const;

    HistorySource source;
    QDate lastDay;
    HistoryWeekView *view = nullptr;
    QLabel *range = nullptr;
    QLabel *todayLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QPushButton *laterWeek = nullptr;
    QCheckBox *keep = nullptr;
};
