// The least a Qt program must do before its tray icon shows and while it idles: a QApplication,
// a tray icon with a menu, and a one-second timer. The idle bench runs it beside Restova, so
// Restova's figures can be read against what Qt itself costs on the same machine that day.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // The bench finds the icon in the tray by this name.
    QApplication::setApplicationName(QStringLiteral("restova-tray-floor"));
    QApplication::setQuitOnLastWindowClosed(false);

    QPixmap pixmap(22, 22);
    pixmap.fill(QColor(0x3a, 0x7c, 0xa5));
    QSystemTrayIcon icon{QIcon(pixmap)};
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    icon.setContextMenu(&menu);
    icon.show();

    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(1000);
    return QApplication::exec();
}
