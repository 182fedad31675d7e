#pragma once

#include <QWidget>

#include <QPoint>
#include <QRect>
#include <QSize>

class QLabel;
class QMenu;
class QToolButton;

// Where the menu window stands on a screen's free area: the top-right corner, away from the floor that every
// companion stands on (a package's character in the lower part of the kept area, the built-in figure in its
// lower right), so that a companion drawn above every window never covers it.
QPoint menuWindowPlace(const QRect &free, const QSize &window, int margin);

// Where the user finds the tray's menu when the desktop has no tray: a small window with the same menu
// behind a button. Closing it only hides it; starting the program again brings it back.
class MenuWindow : public QWidget {
    Q_OBJECT
public:
    // trayHint: one more line saying how this desktop gets a tray; empty for none.
    explicit MenuWindow(QMenu *menu, const QString &trayHint = {}, QWidget *parent = nullptr);

    // Shows the window, raised and focused, wherever it was; an unmanaged one becomes an ordinary window.
    void bringForward();
    // Shows the window without taking the keyboard from the window the user is typing in. Where the window
    // manager gives every new window the keyboard, the window is one it does not manage (a utility window,
    // which such managers leave unfocused), with a close button of its own. Either way it asks for the
    // place menuWindowPlace gives.
    void showWithoutFocus();
    QToolButton *menuButton() const { return button; }
    // What comes next, as the tray's tool tip says it; only its first line is shown.
    void setCountdown(const QString &text);

private:
    QToolButton *button;
    QToolButton *closeButton;
    QLabel *countdown;
};
