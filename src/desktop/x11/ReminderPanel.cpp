#include "desktop/x11/ReminderPanel.h"

#include "desktop/x11/X11Desktop.h"
#include "desktop/x11/X11FramePresenter.h"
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

// How long after the previous quiet frame the next one comes (after the last frame drawn for the first);
// 0 once they are over, some four seconds after the last frame.
int quietFrameDelayMs(int step) {
    constexpr int denseSteps = 20;
    constexpr int sparseSteps = 5;
    if (step < denseSteps) {
        return 50;
    }
    return step < denseSteps + sparseSteps ? 100 << (step - denseSteps) : 0;
}

} // namespace

ReminderPanel::ReminderPanel(QScreen *screen, bool ignoresMouseEvents, bool compositing)
    : QWidget(nullptr, panelFlags(ignoresMouseEvents)), restatesShapes(restatesShapesOnXWayland()),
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
    quietFrames.setSingleShot(true);
    connect(&quietFrames, &QTimer::timeout, this, &ReminderPanel::drawQuietFrame);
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
    if (runsOnX11() && !panel->restatesShapes) {
        // Mapping a display-sized window makes the X server allocate and composite a whole display's
        // worth of pixels, and its first paint clears megabytes of fresh memory. Done now, while the
        // panel is still empty (wholly transparent, and every click goes through it), the scene's first
        // frame only paints the figure.
        panel->show();
    } else if (QBackingStore *store = panel->backingStore()) {
        // Elsewhere a shown window is one the compositor manages, so it waits for the scene; on XWayland
        // too, where a newly mapped window may take the clicks meant for the windows below for a moment
        // (see drawQuietFrame), and a busy compositor makes that moment longer. Faulting in its drawing
        // memory still keeps that cost out of the moment the scene appears.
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
    if (compositing && runsOnX11() && !restatesShapes) {
        reminderView->setFramePresenter(std::make_unique<X11FramePresenter>());
    }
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
    if (reminderView->isCard()) {
        // KWin on Wayland places an XWayland window that bypasses it among its own windows only after a
        // while, below a full-screen window, and moves it up at a raise it sees later; a loaded machine
        // makes that later, so the card is raised again a few times while it comes in.
        for (const int delayMs : {250, 500, 1000, 2000, 4000}) {
            QTimer::singleShot(delayMs, this, [this] { raise(); });
        }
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
    if (std::exchange(drawingQuietFrame, false)) {
        return;
    }
    quietFrameStep = 0;
    quietFrames.start(quietFrameDelayMs(0));
}

void ReminderPanel::drawQuietFrame() {
    // The last frame may have reached the compositor without a restated shape before it: the compositor
    // had not yet tied the window to its surface (it does so a moment after the map, without saying
    // when), or, busy for a moment, it took two frames in a row after hearing of both restatements.
    // A frame of one unchanged pixel, alone, every 50 ms for a second after the last frame and then
    // more rarely, applies the shape again whatever came last.
    drawingQuietFrame = true;
    update(QRect(width() - 1, height() - 1, 1, 1));
    if (const int delay = quietFrameDelayMs(++quietFrameStep); delay > 0) {
        quietFrames.start(delay);
    }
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
