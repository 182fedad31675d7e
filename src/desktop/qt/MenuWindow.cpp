#include "desktop/qt/MenuWindow.h"

#include "catalogue/Localization.h"
#include "desktop/qt/DockEntry.h"
#include "desktop/x11/X11Desktop.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

QPoint menuWindowPlace(const QRect &free, const QSize &window, int margin) {
    return QPoint(free.right() + 1 - margin - window.width(), free.top() + margin);
}

MenuWindow::MenuWindow(QMenu *menu, const QString &trayHint, QWidget *parent)
    : QWidget(parent), button(new QToolButton(this)), closeButton(new QToolButton(this)), countdown(new QLabel(this)) {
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

    // Only an unmanaged window needs it: the window manager draws no title bar there.
    closeButton->setObjectName(QStringLiteral("close"));
    closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    closeButton->setAutoRaise(true);
    closeButton->setToolTip(localizedText(QStringLiteral("app.noTray.close")));
    closeButton->setAccessibleName(closeButton->toolTip());
    closeButton->hide();
    connect(closeButton, &QToolButton::clicked, this, &QWidget::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(closeButton, 0, Qt::AlignRight);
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
    const bool unmanaged = !windowManagerHonoursUserTime();
    if (unmanaged) {
        // Such a window manager focuses every managed window it maps, whatever the window asks; it leaves an
        // unmanaged utility window unfocused, which still takes clicks.
        setWindowFlags(Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
        closeButton->show();
        adjustSize();
    }
    // In a corner, as a notice, and not where a companion stands: drawn above every window, even a full-screen
    // one, the companion would cover it. A window manager that places windows itself may still choose.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        move(menuWindowPlace(screen->availableGeometry(), frameGeometry().size(), fontMetrics().height()));
    }
    if (unmanaged) {
        show();
        return;
    }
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
    if (windowFlags() & Qt::X11BypassWindowManagerHint) {
        // Asked for by the user: now the window manager may give it the keyboard, a title bar and a place.
        hide();
        setWindowFlags(Qt::Window);
        closeButton->hide();
        adjustSize();
    }
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
    button->setFocus();
}
