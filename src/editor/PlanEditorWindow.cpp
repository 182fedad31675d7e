#include "editor/PlanEditorWindow.h"

#include "catalogue/Localization.h"
#include "editor/HistoryPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int inset = 24;
constexpr int sectionSpacing = 18;
constexpr int headerSpacing = 5;
constexpr int rowSpacing = 16;
constexpr int rowMargin = 11;
constexpr int pickerWidth = 150;

// Text sizes relative to the desktop's body font, as title, subheadline and footnote relate to it.
constexpr qreal titleScale = 17.0 / 13.0;
constexpr qreal subheadlineScale = 11.0 / 13.0;
constexpr qreal footnoteScale = 10.0 / 13.0;
constexpr qreal smallestPointSize = 8.0;

QFont scaledFont(const QFont &base, qreal scale) {
    QFont font = base;
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(std::max(base.pointSizeF() * scale, std::min(smallestPointSize, base.pointSizeF())));
    } else {
        font.setPixelSize(std::max(1, qRound(base.pixelSize() * scale)));
    }
    return font;
}

QLabel *textLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // Titles come from packages: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel *secondaryLabel(const QString &text, qreal scale, QWidget *parent) {
    QLabel *label = textLabel(text, parent);
    label->setFont(scaledFont(label->font(), scale));
    // The palette's dimmed text, so light and dark themes both keep it readable.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Turning the wheel over the list scrolls it; only a focused picker takes the wheel itself.
class IntervalPicker final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent *event) override {
        if (hasFocus()) {
            QComboBox::wheelEvent(event);
        } else {
            event->ignore();
        }
    }
};

QString withoutMnemonic(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

ReminderPlanWidget::ReminderPlanWidget(ReminderPlanView view, QWidget *parent)
    : QWidget(parent), content(std::move(view)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(sectionSpacing);

    auto *header = new QVBoxLayout;
    header->setSpacing(headerSpacing);
    QLabel *title = textLabel(localizedText(QStringLiteral("plan.title")), this);
    QFont titleFont = scaledFont(title->font(), titleScale);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAccessibleName(title->text());
    header->addWidget(title);
    header->addWidget(secondaryLabel(localizedText(QStringLiteral("plan.subtitle")), subheadlineScale, this));
    stack->addLayout(header);

    if (!content.guidance.isEmpty()) {
        QLabel *guidance = textLabel(content.guidance, this);
        guidance->setObjectName(QStringLiteral("guidance"));
        guidance->setAccessibleName(content.guidance);
        stack->addWidget(guidance);
    }

    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("plans"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("rows"));
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    if (content.modes.isEmpty()) {
        QLabel *empty = secondaryLabel(localizedText(QStringLiteral("actions.empty")), 1.0, list);
        empty->setObjectName(QStringLiteral("empty"));
        empty->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        rows->addWidget(empty);
    }
    for (int i = 0; i < content.modes.size(); ++i) {
        addRow(list, content.modes.at(i));
        if (i + 1 < content.modes.size()) {
            auto *divider = new QFrame(list);
            divider->setObjectName(QStringLiteral("divider"));
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setForegroundRole(QPalette::Mid);
            divider->setFixedHeight(1);
            rows->addWidget(divider);
        }
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    stack->addWidget(scroll, 1);
    // Whatever the list does not fill stays below it, so the list never shows part of a row.
    stack->addStretch(0);

    QScrollBar *bar = scroll->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this, bar, last = 0](int value) mutable {
        const int pitch = rowPitch();
        // Towards where the list was going, so a row scrolled into view stays whole.
        const int whole = value >= last ? (value + pitch - 1) / pitch * pitch : value / pitch * pitch;
        last = std::min(whole, bar->maximum());
        if (last != value) {
            bar->setValue(last);
        }
    });

    stack->addWidget(secondaryLabel(localizedText(QStringLiteral("plan.spacingHint")), footnoteScale, this));
}

void ReminderPlanWidget::addRow(QWidget *list, const ActionID &mode) {
    auto *row = new QWidget(list);
    row->setObjectName(mode.rawValue());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, rowMargin, 0, rowMargin);
    layout->setSpacing(rowSpacing);
    layout->setAlignment(Qt::AlignVCenter);

    auto *toggle = new QCheckBox(withoutMnemonic(content.title(mode)), row);
    toggle->setChecked(content.isEnabled(mode));
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(toggle, 1);

    auto *picker = new IntervalPicker(row);
    picker->setFocusPolicy(Qt::StrongFocus);
    picker->setFixedWidth(pickerWidth);
    // Not drawn, but what a screen reader announces; AT-SPI names a combo box by its value.
    picker->setAccessibleName(localizedText(QStringLiteral("plan.interval")));
    picker->setAccessibleDescription(localizedText(QStringLiteral("plan.interval")));
    fillOptions(picker, mode);
    layout->addWidget(picker);
    list->layout()->addWidget(row);

    QObject::connect(toggle, &QCheckBox::toggled, this, [this, toggle, mode](bool on) {
        if (!content.setEnabled(mode, on)) {
            const QSignalBlocker blocker(toggle);
            toggle->setChecked(content.isEnabled(mode));
        }
    });
    QObject::connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, mode](int index) {
        if (index < 0) {
            return;
        }
        content.pickInterval(mode, picker->itemData(index).toLongLong());
        // Accepted or not, the options follow the view's selection again.
        fillOptions(picker, mode);
    });
}

int ReminderPlanWidget::rowPitch() const {
    const QWidget *row = content.modes.isEmpty() ? nullptr : findChild<QWidget *>(content.modes.first().rawValue());
    return row ? row->sizeHint().height() + 1 : 1;
}

void ReminderPlanWidget::showWholeRows(int rows) {
    if (content.modes.isEmpty()) {
        return;
    }
    const int pitch = rowPitch();
    scroll->setFixedHeight(std::max(1, rows * pitch - 1));
    scroll->verticalScrollBar()->setSingleStep(pitch);
    scroll->verticalScrollBar()->setPageStep(std::max(1, rows - 1) * pitch);
}

void ReminderPlanWidget::fillOptions(QComboBox *picker, const ActionID &mode) {
    const QSignalBlocker blocker(picker);
    picker->clear();
    for (qint64 minutes : content.options(mode)) {
        picker->addItem(intervalLabel(minutes), minutes);
    }
    picker->setCurrentIndex(picker->findData(content.selectedInterval(mode)));
}

PlanEditorWindow::PlanEditorWindow(const QString &title)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint) {
    setObjectName(QStringLiteral("planWindow"));
    setWindowTitle(title);
    setFixedSize(contentWidth, contentHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizeGripEnabled(false);
    pages = new QTabWidget(this);
    pages->setDocumentMode(true);
    // One page only (no history): no tab bar, the plans as they always were.
    pages->tabBar()->setAutoHide(true);
    layout->addWidget(pages);
    // Escape closes a dialog already; Ctrl+W closes it as it closes other windows on the desktop.
    auto *closeShortcut = new QShortcut(QKeySequence::Close, this);
    closeShortcut->setContext(Qt::WindowShortcut);
    connect(closeShortcut, &QShortcut::activated, this, &QDialog::reject);
    centreOnScreen();
}

void PlanEditorWindow::setContent(ReminderPlanView view) {
    // The keyboard focus stays on the same control of the same action across a rebuild.
    QString focusedRow;
    bool pickerFocused = false;
    if (QWidget *focused = focusWidget(); focused && current && current->isAncestorOf(focused)) {
        focusedRow = focused->parentWidget() ? focused->parentWidget()->objectName() : QString();
        pickerFocused = qobject_cast<QComboBox *>(focused) != nullptr;
    }
    const int shownPage = pages->currentIndex();
    if (current) {
        // Replaced from a signal of the old content, perhaps: delete it once that has returned.
        current->hide();
        pages->removeTab(pages->indexOf(current));
        current->setParent(nullptr);
        current->deleteLater();
    }
    current = new ReminderPlanWidget(std::move(view), this);
    pages->insertTab(0, current, localizedText(QStringLiteral("plan.tabPlans")));
    pages->setCurrentIndex(std::max(0, shownPage));
    fitRows();

    QWidget *row = focusedRow.isEmpty() ? nullptr : current->findChild<QWidget *>(focusedRow);
    QWidget *target = nullptr;
    if (row && pickerFocused) {
        target = row->findChild<QComboBox *>();
    } else if (row) {
        target = row->findChild<QCheckBox *>();
    } else {
        target = current->findChild<QCheckBox *>();
    }
    if (target) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

void PlanEditorWindow::setHistoryPage(HistoryPage *page) {
    history = page;
    pages->addTab(page, localizedText(QStringLiteral("history.tab")));
    if (current) {
        fitRows();
    }
}

void PlanEditorWindow::fitRows() {
    // The tab bar sits above the plans' first size; the plans keep it whole.
    const int tabBar = pages->count() > 1 ? pages->tabBar()->sizeHint().height() : 0;
    setFixedSize(contentWidth, contentHeight + tabBar);
    const int count = int(current->view().modes.size());
    if (count == 0) {
        return;
    }
    // How many whole rows the list holds at the first size, with everything else as laid out.
    current->resize(contentWidth, contentHeight);
    current->layout()->activate();
    const int pitch = current->rowPitch();
    const int fitting = std::max(1, (current->list()->height() + 1) / pitch);
    if (count <= fitting) {
        return;
    }
    const int shown = std::max(fitting, std::min(count, rowsWithoutScrolling));
    current->showWholeRows(shown);
    setFixedSize(contentWidth, contentHeight + tabBar + (shown - fitting) * pitch);
}

void PlanEditorWindow::centreOnScreen() {
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(contentWidth / 2, contentHeight / 2));
}

QtPlanWindowHost::~QtPlanWindowHost() = default;

void QtPlanWindowHost::createWindow(const QString &title) {
    window = std::make_unique<PlanEditorWindow>(title);
    if (historySource) {
        window->setHistoryPage(new HistoryPage(historySource(), window.get()));
    }
}

void QtPlanWindowHost::setContent(ReminderPlanView view) {
    if (window) {
        window->setContent(std::move(view));
    }
}

void QtPlanWindowHost::present() {
    if (!window) {
        return;
    }
    if (window->isMinimized()) {
        window->showNormal();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
}
