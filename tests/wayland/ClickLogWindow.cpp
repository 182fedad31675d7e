// The user's window in the Wayland legs: one solid colour, full screen on one output, writing each
// press it gets and each change of its keyboard focus to a log file. QT_QPA_PLATFORM chooses whether
// it is a native Wayland window (wayland) or an X11 one on XWayland (xcb).
//
//   restova-click-log-window --log FILE --output N --colour #rrggbb [--windowed]
//
// --windowed: an ordinary 600x400 window instead of a full-screen one.
//
// Log lines: "shown W H" (once drawn at its final size), "press X Y active A", "active A" (A: 1 while
// it has the keyboard focus).
#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

namespace {

class ClickLogWindow : public QRasterWindow {
public:
    ClickLogWindow(const QString &path, const QColor &colour) : log(path), colour(colour) {
        log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        connect(this, &QWindow::activeChanged, this,
                [this] { write(QStringLiteral("active %1").arg(isActive() ? 1 : 0)); });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), colour);
        if (!shown && isExposed() && (width() > 600 || !(windowState() & Qt::WindowFullScreen))) {
            shown = true;
            write(QStringLiteral("shown %1 %2").arg(width()).arg(height()));
        }
    }
    void mousePressEvent(QMouseEvent *event) override {
        const QPoint at = event->position().toPoint();
        write(QStringLiteral("press %1 %2 active %3").arg(at.x()).arg(at.y()).arg(isActive() ? 1 : 0));
    }

private:
    void write(const QString &line) { log.write(line.toUtf8() + '\n'); }

    QFile log;
    QColor colour;
    bool shown = false;
};

} // namespace

int main(int argc, char **argv) {
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("log"), QStringLiteral("log file"), QStringLiteral("file")});
    parser.addOption(
        {QStringLiteral("output"), QStringLiteral("output index"), QStringLiteral("n"), QStringLiteral("0")});
    parser.addOption(
        {QStringLiteral("colour"), QStringLiteral("fill"), QStringLiteral("colour"), QStringLiteral("#20c040")});
    parser.addOption({QStringLiteral("windowed"), QStringLiteral("not full screen")});
    parser.process(application);

    ClickLogWindow window(parser.value(QStringLiteral("log")), QColor(parser.value(QStringLiteral("colour"))));
    window.setTitle(QStringLiteral("click log ") + qEnvironmentVariable("QT_QPA_PLATFORM"));
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *screen = screens.value(parser.value(QStringLiteral("output")).toInt(), screens.first());
    // Sorted by position: the outputs' order in the list is the compositor's, not left to right.
    QList<QScreen *> byPosition = screens;
    std::sort(byPosition.begin(), byPosition.end(),
              [](QScreen *a, QScreen *b) { return a->geometry().x() < b->geometry().x(); });
    screen = byPosition.value(parser.value(QStringLiteral("output")).toInt(), screen);
    window.setScreen(screen);
    if (parser.isSet(QStringLiteral("windowed"))) {
        window.setGeometry(QRect(screen->geometry().topLeft() + QPoint(80, 120), QSize(600, 400)));
        window.show();
    } else {
        window.setGeometry(screen->geometry());
        window.showFullScreen();
    }
    window.requestActivate();
    return application.exec();
}
