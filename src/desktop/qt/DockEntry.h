#pragma once

#include <QWidget>

// The taskbar's counterpart of a Dock icon: a small window with the application's icon that
// stays minimized in the taskbar; restored, it says where Restova lives, and closing it
// minimizes it again.
class DockEntry : public QWidget {
    Q_OBJECT
public:
    explicit DockEntry(QWidget *parent = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;
};

// The application's icon, from the icon theme when installed, else the one built in.
QIcon applicationIcon();

// Gives every window the application's icon from now on. Loading it reads eight images and the icon
// theme, so start-up leaves it until the tray icon is up or a window of ours first needs it.
void useApplicationWindowIcon();
