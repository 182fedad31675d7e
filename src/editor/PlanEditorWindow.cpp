#include "editor/PlanEditorWindow.h"

#include "catalogue/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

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

QString withoutMnemonic(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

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

    auto *scroll = new QScrollArea(this);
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

    auto *picker = new QComboBox(row);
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

void ReminderPlanWidget::fillOptions(QComboBox *picker, const ActionID &mode) {
    const QSignalBlocker blocker(picker);
    picker->clear();
    for (qint64 minutes : content.options(mode)) {
        picker->addItem(intervalLabel(minutes), minutes);
    }
    picker->setCurrentIndex(picker->findData(content.selectedInterval(mode)));
}

PlanEditorWindow::PlanEditorWindow(const QString &title)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint) {
    setObjectName(QStringLiteral("planWindow"));
    setWindowTitle(title);
    setFixedSize(contentWidth, contentHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    centreOnScreen();
}

void PlanEditorWindow::setContent(ReminderPlanView view) {
    if (current) {
        // Replaced from a signal of the old content, perhaps: delete it once that has returned.
        current->hide();
        layout()->removeWidget(current);
        current->setParent(nullptr);
        current->deleteLater();
    }
    current = new ReminderPlanWidget(std::move(view), this);
    layout()->addWidget(current);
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

void QtPlanWindowHost::createWindow(const QString &title) { window = std::make_unique<PlanEditorWindow>(title); }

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
