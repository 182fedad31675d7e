#include "shell/MenuWindow.h"

#include "catalogue/Localization.h"
#include "shell/DockEntry.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

MenuWindow::MenuWindow(QMenu *menu, const QString &trayHint, QWidget *parent)
    : QWidget(parent), button(new QToolButton(this)), countdown(new QLabel(this)) {
    setWindowTitle(localizedText(QStringLiteral("app.noTray.title")));
    useApplicationWindowIcon();
    setAttribute(Qt::WA_QuitOnClose, false);

    auto *hint = new QLabel(localizedText(QStringLiteral("app.noTray.hint")), this);
    hint->setWordWrap(true);
    button->setText(localizedText(QStringLiteral("app.noTray.menu")));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(button->sizeHint().height() * 3 / 2);

    auto *guidance = new QLabel(localizedText(QStringLiteral("app.noTray.guidance")), this);
    guidance->setObjectName(QStringLiteral("guidance"));
    guidance->setWordWrap(true);
    countdown->setObjectName(QStringLiteral("countdown"));
    countdown->setTextFormat(Qt::PlainText);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    if (!trayHint.isEmpty()) {
        auto *howTo = new QLabel(trayHint, this);
        howTo->setWordWrap(true);
        howTo->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(howTo);
    }
    layout->addWidget(guidance);
    layout->addWidget(countdown);
    layout->addWidget(button);
    setFixedWidth(fontMetrics().averageCharWidth() * 48);
    adjustSize();
}

void MenuWindow::showWithoutFocus() {
    // Only this showing: a later bringForward (the user started the program again) activates it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void MenuWindow::setCountdown(const QString &text) {
    countdown->setText(text.section(QLatin1Char('\n'), 0, 0));
    countdown->setAccessibleName(countdown->text());
}

void MenuWindow::bringForward() {
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
    button->setFocus();
}
