#include "presentation/ReminderPanel.h"

#include "platform/X11Desktop.h"
#include "presentation/ReminderView.h"

#include <QBackingStore>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace {

Qt::WindowFlags panelFlags(bool ignoresMouseEvents) {
    // Unmanaged: no frame window to catch clicks, and never lowered under a full-screen window.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::X11BypassWindowManagerHint;
    if (ignoresMouseEvents) {
        flags |= Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus;
    }
    return flags;
}

} // namespace

ReminderPanel::ReminderPanel(QScreen *screen, bool ignoresMouseEvents, bool compositing)
    : QWidget(nullptr, panelFlags(ignoresMouseEvents)), restatesShapes(runsOnXWayland()),
      clickThrough(ignoresMouseEvents), compositing(compositing) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus, ignoresMouseEvents);
    if (compositing) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    setWindowTitle(QStringLiteral("Restova"));
    if (screen) {
        setScreen(screen);
    }
    setAccessibleName(QStringLiteral("Restova"));
}

ReminderPanel::ReminderPanel(QScreen *screen, const QRect &contentRect, bool ignoresMouseEvents,
                             const PanelContent &content, bool compositing)
    : ReminderPanel(screen, ignoresMouseEvents, compositing) {
    fill(content, contentRect);
}

ReminderPanel *ReminderPanel::prepared(QScreen *screen, const QRect &frame) {
    auto *panel = new ReminderPanel(screen, true, true);
    panel->setGeometry(frame);
    panel->setFixedSize(frame.size());
    panel->winId();
    if (runsOnX11()) {
        // Mapping a display-sized window makes the X server allocate and composite a whole display's
        // worth of pixels, and its first paint clears megabytes of fresh memory. Done now, while the
        // panel is still empty (wholly transparent, and every click goes through it), the scene's first
        // frame only paints the figure.
        panel->show();
        panel->settleInputShape();
    } else if (QBackingStore *store = panel->backingStore()) {
        // Elsewhere a shown window is one the compositor manages, so it waits for the scene; faulting in
        // its drawing memory still keeps that cost out of the moment the scene appears.
        const QRect whole(QPoint(), frame.size());
        store->resize(whole.size());
        store->beginPaint(whole);
        store->endPaint();
    }
    return panel;
}

void ReminderPanel::fill(const PanelContent &content, const QRect &contentRect) {
    Q_ASSERT(!reminderView);
    reminderView = new ReminderView(content, compositing, this);
    reminderView->move(0, 0);
    const QRect geometry = contentRect.marginsAdded(reminderView->outerMargins());
    setGeometry(geometry);
    setFixedSize(geometry.size());
    if (isVisible()) {
        reminderView->show();
    }
}

QRect ReminderPanel::contentGeometry() const {
    const QRect local = reminderView->contentRect();
    return QRect(mapToGlobal(local.topLeft()), local.size());
}

void ReminderPanel::present() {
    winId(); // the native window, so its hints are in place before it is mapped
    if (reminderView->isCard()) {
        markAsReminderPanel(this);
        if (compositing) {
            setInputRegion(this, QRegion(reminderView->cardShape().toFillPolygon().toPolygon()));
        } else {
            // Without a compositor, transparent pixels would be black: cut the window to the card.
            setMask(QRegion(reminderView->cardShape().toFillPolygon().toPolygon()));
        }
    }
    show();
    raise();
    if (!reminderView->isCard()) {
        settleInputShape();
    }
    if (reminderView->isCard()) {
        // KWin on Wayland places an XWayland window that bypasses it among its own windows only after a
        // while, below a full-screen window, and moves it up at a raise it sees later; a loaded machine
        // makes that later, so the card is raised again a few times while it comes in.
        for (const int delayMs : {250, 500, 1000, 2000, 4000}) {
            QTimer::singleShot(delayMs, this, [this] { raise(); });
        }
    }
}

void ReminderPanel::settleInputShape() {
    if (!clickThrough || inputShapeSettled || !restatesShapes) {
        return;
    }
    inputShapeSettled = true;
    // The compositor ties the window to its surface a moment after it maps, without saying when, and
    // applies the input shape only with a frame that comes after that: a panel that draws nothing more
    // (an empty readied one) repaints a corner pixel a few times while it comes in.
    for (const int delayMs : {100, 600, 1500}) {
        QTimer::singleShot(delayMs, this, [this] { update(QRect(width() - 1, height() - 1, 1, 1)); });
    }
}

bool ReminderPanel::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::WinIdChange:
        if (restatesShapes && windowHandle()) {
            windowHandle()->installEventFilter(this);
        }
        break;
    case QEvent::UpdateRequest:
        restateShapesBeforeFrame();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ReminderPanel::eventFilter(QObject *watched, QEvent *event) {
    // An exposed window is drawn at once, without an update request.
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        restateShapesBeforeFrame();
    }
    return QWidget::eventFilter(watched, event);
}

void ReminderPanel::restateShapesBeforeFrame() {
    if (!restatesShapes || !isVisible()) {
        return;
    }
    restateShapes(this, ++shapeSerial);
}

void ReminderPanel::mousePressEvent(QMouseEvent *event) {
    // Only the card takes clicks (an empty readied panel has none); no window manager focuses an
    // unmanaged window on a click.
    if (reminderView && reminderView->isCard()) {
        takeKeyboard();
    }
    QWidget::mousePressEvent(event);
}

void ReminderPanel::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        returnKeyboard();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReminderPanel::takeKeyboard() {
    if (!runsOnX11()) {
        activateWindow();
        return;
    }
    const quint32 own = quint32(winId());
    const quint32 focus = inputFocusWindow();
    if (focus == own) {
        return;
    }
    previousFocus = focus;
    setInputFocusWindow(own);
    reminderView->setFocus(Qt::MouseFocusReason);
}

void ReminderPanel::returnKeyboard() {
    const quint32 previous = std::exchange(previousFocus, 0);
    // Only while the card still has it: a window the user clicked since keeps the keyboard.
    if (previous != 0 && runsOnX11() && inputFocusWindow() == quint32(winId())) {
        setInputFocusWindow(previous);
    }
}
