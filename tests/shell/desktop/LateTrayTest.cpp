/*
 * Runs the real program on an X11 desktop without a tray and watches it from outside. Window ids,
 * sizes and titles come from xdotool and xwininfo, state comes from the program's log and its
 * settings file, and input is sent as synthetic clicks and keys. The first test is one long
 * sequence in which each stage starts from the desktop the previous one left: menu window, pause,
 * close, second start, late tray host. Because the program reacts in its own time, results are
 * mostly polled with waitUntil.
 */
#include "desktop/qt/QSettingsStore.h"
#include "schedule/ScheduleStorage.h"
#include "support/RestovaProcess.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Restova on a desktop without a tray (tests/support/session.sh --x11 --no-tray, in its own
// dbus-run-session): the menu in a window of its own, and a tray host started later.

namespace {

// Blocks until the tool ends, for at most 20 s, then kills it and waits again so that the QProcess
// is not destroyed while its program still runs. The exit code is ignored and error output is
// mixed into the result, so callers judge by the text alone.
QString runText(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return QString::fromLocal8Bit(process.readAll());
}

// xdotool prints one window id per line. Empty parts are skipped so that no output gives an empty
// list, which the size and isEmpty checks in the tests rely on.
QStringList visibleWindows(qint64 pid) {
    return runText(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid)})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The program's visible windows other than a docked tray icon (which is a few pixels across).
QStringList visibleWindowsBesidesTheIcon(qint64 pid) {
    QStringList windows;
    for (const QString &id : visibleWindows(pid)) {
        const QString info = runText(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        const int at = info.indexOf(QLatin1String("Width:"));
        // Takes the rest of the line after the six characters of "Width:", so "Width: 300" gives
        // 300. A window that has gone in the meantime yields no such line and is left out, as is
        // anything up to 64 pixels wide.
        if (at >= 0 && info.mid(at + 6).section(QLatin1Char('\n'), 0, 0).trimmed().toInt() > 64) {
            windows << id;
        }
    }
    return windows;
}

// trayer's panel window, whose children are the docked icons.
QString trayerPanel() {
    for (const QString &line : runText(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
                                   .split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("\"panel\""))) {
            // The tree is printed indented, so the line is trimmed first; otherwise the first
            // field would be empty instead of the window id.
            return line.trimmed().section(QLatin1Char(' '), 0, 0);
        }
    }
    return {};
}

bool iconDockedInTrayer() {
    const QString panel = trayerPanel();
    // Without a panel there is no id to ask about, so the empty case ends here and the caller's
    // polling simply tries again.
    return !panel.isEmpty() &&
           runText(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), panel})
               .contains(QLatin1String("restova"), Qt::CaseInsensitive);
}

// Opens the settings file anew at each call, because another process writes it and the tests poll
// for its changes. The map can be compared as a whole, which is how the restart is checked below.
QMap<QString, QString> storedSettings() {
    QSettings settings(QSettingsStore::standardPath(), QSettings::IniFormat);
    QMap<QString, QString> values;
    for (const QString &key : settings.allKeys()) {
        values.insert(key, settings.value(key).toString());
    }
    return values;
}

TEST(NoTray, menuInAWindowUntilATrayHostAppearsThenTheIconInIt) {
    // Declared before the process, so it is destroyed after it and the home directory outlives the
    // program that uses it.
    TempHome home;
    RestovaProcess restova;
    const QString noTray = QStringLiteral("Restova found no system tray; its menu is in a window");
    ASSERT_TRUE(waitUntil([&] { return restova.logged(noTray); }, 15000)) << restova.log().toStdString();
    EXPECT_EQ(restova.log().count(noTray), 1);
    QStringList windows;
    // The condition stores the list it looked at, so the message shows the last state seen and the
    // steps below can use the window's id.
    ASSERT_TRUE(waitUntil([&] { return (windows = visibleWindows(restova.pid())).size() == 1; }, 15000))
        << windows.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(runText(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), windows.first()}).trimmed(),
              QStringLiteral("Restova"));
    QTest::qWait(300);
    runText(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), screenshotPath("no-tray")});

    // The window's button opens the tray's menu, which works: pause from it.
    // The button fills the window's width at its bottom.
    const QString info = runText(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windows.first()});
    // Matches the name at the start of the trimmed line together with its colon, so "Width" does
    // not pick up "Border width". A field that is not found counts as 0.
    const auto field = [&info](const QString &name) {
        for (const QString &line : info.split(QLatin1Char('\n'))) {
            if (line.trimmed().startsWith(name + QLatin1Char(':'))) {
                return line.section(QLatin1Char(':'), 1).trimmed().toInt();
            }
        }
        return 0;
    };
    // The middle of the width, 30 pixels above the lower edge. For a window at 100,200 that is 300
    // wide and 150 high, this is 250,320.
    const QPoint button(field(QStringLiteral("Absolute upper-left X")) + field(QStringLiteral("Width")) / 2,
                        field(QStringLiteral("Absolute upper-left Y")) + field(QStringLiteral("Height")) - 30);
    runText(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(button.x()),
                                        QString::number(button.y()), QStringLiteral("click"), QStringLiteral("1")});
    // The open menu is a second visible window of the same process, next to the one that holds the
    // button.
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(restova.pid()).size() == 2; }, 15000))
        << "the menu did not open";
    runText(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), screenshotPath("no-tray-menu")});
    // Three steps down reach "Pause Reminders": the disabled countdown and the separator are
    // passed over, so the stops are the preview, the plans and the pause entry. Adding or moving
    // an entry above it changes the number of keys needed.
    runText(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"),
                                        QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                                        QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([] { return storedSettings().value(ScheduleKeys::paused) == QStringLiteral("true"); }, 15000));

    // Closed, the window comes back when the program is started again.
    // As the user closes it: the window manager's close (WM_DELETE_WINDOW), not destroying the window.
    runText(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.first()});
    runText(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(restova.pid()).isEmpty(); }, 15000));
    EXPECT_EQ(restova.qprocess().state(), QProcess::Running) << "closing the window ended the program";
    {
        // The second instance only hands over to the running one and ends with code 0. The windows
        // below are therefore looked up under the first instance's process id.
        RestovaProcess again;
        ASSERT_TRUE(again.qprocess().waitForFinished(15000));
        EXPECT_EQ(again.qprocess().exitCode(), 0) << again.log().toStdString();
    }
    // It comes back with the plan editor, which a start without switches asks for.
    QStringList names;
    ASSERT_TRUE(waitUntil([&] {
        names.clear();
        for (const QString &window : visibleWindows(restova.pid())) {
            names << runText(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window}).trimmed();
        }
        // Sorted because the search does not return windows in the order of their titles. The list
        // is also cleared on every poll, or names from earlier rounds would pile up.
        names.sort();
        return names == QStringList{QStringLiteral("Reminder Plans"), QStringLiteral("Restova")};
    }, 15000)) << "a second start did not bring the window back: "
        << names.join(QLatin1Char('|')).toStdString();

    // A tray host started later: the program restarts in place and docks its icon there.
    const QMap<QString, QString> before = storedSettings();
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                  QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                  QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return restova.logged(QStringLiteral("Restova found a system tray (XEmbed)")); }, 15000))
        << restova.log().toStdString();
    EXPECT_TRUE(waitUntil(iconDockedInTrayer, 10000)) << restova.log().toStdString();
    runText(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), screenshotPath("late-tray")});
    // The restart must keep the process: the same QProcess still has to be running, and the window
    // searches go on using its process id.
    EXPECT_EQ(restova.qprocess().state(), QProcess::Running);
    EXPECT_FALSE(restova.logged(QStringLiteral("could not restart"))) << restova.log().toStdString();
    // The docked icon may itself be listed as a visible window of the program, so the check leaves
    // out small windows. The tray is 24 pixels high, well below the 64-pixel limit on width.
    EXPECT_TRUE(waitUntil([&] { return visibleWindowsBesidesTheIcon(restova.pid()).isEmpty(); }, 15000))
        << "the stand-in window stayed after the restart";
    EXPECT_EQ(storedSettings(), before);

    // The restarted program holds the instance name: a later start hands over and ends.
    RestovaProcess later({QStringLiteral("--preview-water")});
    ASSERT_TRUE(later.qprocess().waitForFinished(15000));
    EXPECT_EQ(later.qprocess().exitCode(), 0) << later.log().toStdString();
    trayer.terminate();
    trayer.waitForFinished(5000);
}

// The user types in another window when Restova starts: the menu window appears without taking the keyboard.
TEST(NoTray, theMenuWindowLeavesTheKeyboardWithTheWindowInUse) {
    TempHome home;
    QProcess typing;
    typing.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+40+300"),
                                               QStringLiteral("-title"), QStringLiteral("typing-here"),
                                               QStringLiteral("the user types here")});
    QString typingWindow;
    ASSERT_TRUE(waitUntil([&] {
        typingWindow = runText(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                           QStringLiteral("--name"), QStringLiteral("typing-here")})
                           .section(QLatin1Char('\n'), 0, 0)
                           .trimmed();
        return !typingWindow.isEmpty();
    }, 15000));
    runText(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), typingWindow});
    const auto focused = [] {
        return runText(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed();
    };
    // Establishes the starting point: unless the other window is active before the program starts,
    // the later comparison would say nothing about who took the focus.
    ASSERT_TRUE(waitUntil([&] { return focused() == typingWindow; }, 15000)) << focused().toStdString();

    RestovaProcess restova;
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(restova.pid()).size() == 1; }, 15000))
        << restova.log().toStdString();
    QTest::qWait(700); // a window manager activates a new window right after mapping it
    EXPECT_EQ(focused(), typingWindow) << "the menu window took the keyboard";
    // Asks the X server for the input focus, while focused() asks for the window manager's active
    // window. The two can differ, so both are checked.
    const QString focus = runText(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed();
    EXPECT_FALSE(visibleWindows(restova.pid()).contains(focus)) << "keyboard focus went to Restova";
    typing.kill();
    typing.waitForFinished(2000);
}

} // namespace
