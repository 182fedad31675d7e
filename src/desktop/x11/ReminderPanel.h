#pragma once

#include "platform/SceneHost.h"

#include <QTimer>
#include <QWidget>

class ReminderView;
class QScreen;

// One reminder window on one display: frameless, translucent, shadowless, never taking focus
// when it appears. Both forms bypass the window manager, so they stay above full-screen windows
// on every desktop and out of taskbar and pager. The full-display video form lets every click
// through; the card takes clicks on the rounded card alone, and the keyboard once it is clicked.
class ReminderPanel : public QWidget {
    Q_OBJECT
public:
    // compositing false: the card is drawn opaque in a window shaped like it.
    ReminderPanel(QScreen *screen, const QRect &contentRect, bool ignoresMouseEvents, const PanelContent &content,
                  bool compositing);
    // An empty full-display video panel made ahead of its scene, with its drawing memory allocated and
    // touched. On X11 it is already mapped, showing nothing and letting every click through; elsewhere
    // (XWayland included) it stays unmapped until the scene presents it.
    static ReminderPanel *prepared(QScreen *screen, const QRect &frame);

    // Gives a prepared panel its content; the panel must still be empty.
    void fill(const PanelContent &content, const QRect &contentRect);
    bool isEmpty() const { return reminderView == nullptr; }

    ReminderView *view() const { return reminderView; }
    // Where the content (card or video) is, in global coordinates.
    QRect contentGeometry() const;
    bool ignoresMouseEvents() const { return clickThrough; }

    // Maps the window and brings it to the front without activating it.
    void present();
    // Hands the keyboard back to the window that had it before the card was clicked.
    void returnKeyboard();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ReminderPanel(QScreen *screen, bool ignoresMouseEvents, bool compositing);
    void takeKeyboard();
    void restateShapesBeforeFrame();
    void drawQuietFrame();

    ReminderView *reminderView = nullptr;
    // On XWayland every frame is preceded by a restated shape (see restateShapes), counted here, and
    // quiet frames follow the last one for a few seconds.
    const bool restatesShapes;
    quint32 shapeSerial = 0;
    QTimer quietFrames;
    int quietFrameStep = 0;
    bool drawingQuietFrame = false;
    bool clickThrough;
    bool compositing;
    // The X window that had the keyboard before the card took it; 0 while the card does not have it.
    quint32 previousFocus = 0;
};
