#pragma once

#include "support/RestovaProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// The session of tests/support/session.sh --wayland seen from inside: a headless sway, KWin or GNOME Shell
// with two 1280x720 outputs side by side and XWayland, clicks through the compositor itself,
// screenshots, the user's windows and the program.

enum class Compositor { sway, kwin, gnome };

Compositor compositor();

inline const QList<QRect> outputs{QRect(0, 0, 1280, 720), QRect(1280, 0, 1280, 720)};

QString run(const QString &program, const QStringList &arguments);
// Where screenshots and the windows' logs go (RESTOVA_WAYLAND_OUTPUT).
QString outputFolder();

// One output's picture in its own pixels (grim, KWin's ScreenShot2, GNOME Shell's Screenshot), kept
// in outputFolder() under the name.
QImage screenshot(int output, const QString &name);

// What GNOME Shell finds at a point, for failure messages; empty elsewhere.
QString shellPickAt(const QPoint &at);
// The centre of a label GNOME Shell shows (its menus are its own widgets), if shown.
std::optional<QPoint> shellLabel(const QString &text);

struct XWindow {
    QString id;
    QRect frame;
};

// The program's mapped X11 windows (XWayland's root coordinates are the compositor's layout).
QList<XWindow> visibleWindowsOf(qint64 pid);
std::optional<XWindow> windowOf(qint64 pid, const std::function<bool(const QRect &)> &fits);

// ---------------------------------------------------------------------------------------------
// Clicks through the compositor: a virtual pointer (sway), fake input (KWin), a virtual pointer of
// GNOME Shell's own seat (GNOME).

class Pointer {
public:
    Pointer() {
        if (compositor() == Compositor::gnome) {
            // A virtual pointer of the shell's own seat: absolute motion, so where it lands does not
            // depend on Mutter's pointer acceleration or on how many motions a loaded shell merged.
            // RemoteDesktop offers absolute motion only within a screen-cast stream.
            const QString made = shellEval(QStringLiteral(
                "(function () { const Clutter = imports.gi.Clutter;"
                " if (!globalThis.restovaTestPointer) globalThis.restovaTestPointer = Clutter.get_default_backend()"
                "  .get_default_seat().create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);"
                " return 'made'; })()"));
            ready = made == QStringLiteral("made") && park();
            error = ready ? QString() : QStringLiteral("no virtual pointer in GNOME Shell: ") + made;
            return;
        }
        injector.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        injector.start(builtProgram(QStringLiteral("tests/wayland/restova-inject-pointer")), {});
        ready = injector.waitForStarted() && readLine() == "ready" && park();
    }
    ~Pointer() {
        if (compositor() == Compositor::gnome) {
            shellEval(QStringLiteral("globalThis.restovaTestPointer = null; 'gone'"));
        }
        if (injector.state() == QProcess::Running) {
            injector.write("quit\n");
            injector.waitForFinished(2000);
        }
    }

    // Every click ends with the pointer parked in the top strip, which the screenshots leave out
    // (the headless compositors draw the cursor into the picture), unless no screenshot follows.
    enum class After { park, stay };
    enum class Button { left, right };
    bool click(const QPoint &at, After after = After::park, Button button = Button::left) {
        bool done = false;
        if (compositor() == Compositor::gnome) {
            // Mutter finds the surface under the pointer on its next frame, not at the motion.
            done = moveTo(at);
            QTest::qWait(150);
            done = gnomeButton(button, true) && done;
            QTest::qWait(30);
            done = gnomeButton(button, false) && done;
        } else {
            // Linux input's BTN_LEFT and BTN_RIGHT.
            const int code = button == Button::left ? 272 : 273;
            injector.write(QStringLiteral("click %1 %2 %3\n").arg(at.x()).arg(at.y()).arg(code).toUtf8());
            done = readLine() == "ok";
        }
        // A hand that stays where it clicked makes no motion.
        return (at == parking || after == After::stay || park()) && done;
    }
    bool park() { return moveTo(parking); }

    QPoint parking{1270, 4};

    bool ready = false;
    QString error;

private:
    bool moveTo(const QPoint &at) {
        if (compositor() == Compositor::gnome) {
            // The motion is handled on the shell's input thread: wait until the pointer is there,
            // sending it again now and then in case the shell dropped it.
            for (int attempt = 0; attempt < 5; ++attempt) {
                shellEval(QStringLiteral("globalThis.restovaTestPointer.notify_absolute_motion("
                                         "imports.gi.Clutter.CURRENT_TIME, %1, %2); 'sent'")
                              .arg(at.x())
                              .arg(at.y()));
                if (waitUntil([&] { return gnomePointer() == at; }, 1000)) {
                    return true;
                }
            }
            return false;
        }
        injector.write(QStringLiteral("move %1 %2\n").arg(at.x()).arg(at.y()).toUtf8());
        return readLine() == "ok";
    }
    static bool gnomeButton(Button button, bool pressed) {
        return shellEval(QStringLiteral("(function () { const Clutter = imports.gi.Clutter;"
                                        " globalThis.restovaTestPointer.notify_button(Clutter.CURRENT_TIME,"
                                        " Clutter.%1, Clutter.ButtonState.%2); return 'sent'; })()")
                             .arg(button == Button::left ? QStringLiteral("BUTTON_PRIMARY")
                                                         : QStringLiteral("BUTTON_SECONDARY"))
                             .arg(pressed ? QStringLiteral("PRESSED") : QStringLiteral("RELEASED"))) ==
               QStringLiteral("sent");
    }
    static QPoint gnomePointer() {
        const QStringList xy =
            shellEval(QStringLiteral("global.get_pointer().slice(0, 2).join()")).split(QLatin1Char(','));
        return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint(-1, -1);
    }
    // GNOME Shell's answer to a script (the session runs it with --unsafe-mode), without quotes.
    static QString shellEval(const QString &script) {
        QDBusInterface shell(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                             QStringLiteral("org.gnome.Shell"));
        const QDBusMessage reply = shell.call(QStringLiteral("Eval"), script);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return reply.errorMessage();
        }
        QString answer = reply.arguments().value(1).toString();
        if (answer.size() >= 2 && answer.startsWith(QLatin1Char('"')) && answer.endsWith(QLatin1Char('"'))) {
            answer = answer.mid(1).chopped(1);
        }
        return answer;
    }
    QByteArray readLine() {
        QDeadlineTimer deadline(5000);
        while (!injector.canReadLine() && !deadline.hasExpired() && injector.state() == QProcess::Running) {
            injector.waitForReadyRead(100);
        }
        return injector.readLine().trimmed();
    }

    QProcess injector;
};

// ---------------------------------------------------------------------------------------------
// The user's windows (tests/wayland/ClickLogWindow.cpp) and what they logged.

struct Press {
    QPoint at;
    bool active = false;
};

class UserWindow {
public:
    UserWindow(const QString &platform, int output, const QColor &colour, bool windowed = false)
        : log(outputFolder() + QStringLiteral("/%1-window.log").arg(platform)), output(output) {
        QFile::remove(log);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList arguments{QStringLiteral("--log"),    log,
                              QStringLiteral("--output"), QString::number(output),
                              QStringLiteral("--colour"), colour.name()};
        if (windowed) {
            arguments << QStringLiteral("--windowed");
        }
        process.start(builtProgram(QStringLiteral("tests/wayland/restova-click-log-window")), arguments);
    }
    ~UserWindow() {
        process.terminate();
        process.waitForFinished(3000);
    }

    QStringList lines() const {
        QFile file(log);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
    }
    bool shown() const { return !lines().filter(QRegularExpression(QStringLiteral("^shown "))).isEmpty(); }
    QList<Press> presses() const {
        QList<Press> found;
        for (const QString &line : lines()) {
            const QStringList words = line.split(QLatin1Char(' '));
            if (words.size() == 5 && words[0] == QStringLiteral("press")) {
                found << Press{QPoint(words[1].toInt(), words[2].toInt()), words[4] == QStringLiteral("1")};
            }
        }
        return found;
    }
    // Its keyboard focus as it last heard of it.
    bool active() const {
        const QStringList changes = lines().filter(QRegularExpression(QStringLiteral("^active ")));
        return !changes.isEmpty() && changes.last() == QStringLiteral("active 1");
    }
    int focusLosses() const { return lines().filter(QRegularExpression(QStringLiteral("^active 0$"))).size(); }
    QPoint global(const QPoint &local) const { return outputs[output].topLeft() + local; }

    const QString log;
    const int output;
    QProcess process;
};

// The program's environment on the session's compositor: the extra variables, then its socket.
inline RestovaProcess::Variables onWayland(const QString &waylandSocket, RestovaProcess::Variables extra = {}) {
    extra.append({QStringLiteral("WAYLAND_DISPLAY"), waylandSocket});
    return extra;
}
