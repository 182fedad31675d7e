/*
 * Drives the plan editor, the folder chooser and the import progress window on a real X11 desktop,
 * then the built restova program itself. Window focus is read and changed with xdotool, pictures
 * are taken with ImageMagick's import, and Python clients work through the accessibility bus. Some
 * tests run the controller inside the test process, so while another program needs an answer from
 * it the event loop must keep turning; the first-start test runs restova as separate processes and
 * may simply block. Results on the desktop arrive late, so the checks poll with a time limit.
 */
#include "catalogue/Localization.h"
#include "desktop/qt/QtDialogs.h"
#include "editor/PlanEditorWindow.h"
#include "schedule/ControllerHarness.h"
#include "support/FakePortal.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QStyle>
#include <QStyleFactory>

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <iostream>

#include <gtest/gtest.h>

// These run on the desktop of tests/support/session.sh --x11 --bus --accessibility.

namespace {

// Returns the trimmed standard output and reports no failure of its own: a program that cannot
// start, fails or takes over 20 seconds gives whatever was printed, possibly nothing. Callers
// judge by the text. Events of this thread are not handled during the wait.
QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The window id as decimal text, which is the form that QString::number(winId()) gives, so the two
// can be compared as strings.
QString activeWindow() {
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
}

// Each display has its own folder, so sessions running side by side do not overwrite each other's
// pictures. With DISPLAY set to :99 the files go to the folder display99.
QString screenshotPath(const QString &name) {
    const QString folder = QStringLiteral(RESTOVA_SCREENSHOT_DIR "/display") +
                           QString::fromLocal8Bit(qgetenv("DISPLAY")).remove(QLatin1Char(':'));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The window as drawn on the screen, frame and all.
QImage windowShot(const QWidget *window, const QString &name) {
    // Takes the whole screen and cuts the window out of it, because the frame is drawn by the
    // window manager and not by the widget.
    const QString root = screenshotPath(QStringLiteral("root"));
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), root});
    // The cut starts 8 pixels above and to the left of the frame, an offset that code reading
    // single pixels has to add. If the screenshot could not be loaded the result is a null image,
    // which callers check.
    const QImage image = QImage(root).copy(window->frameGeometry().adjusted(-8, -8, 8, 8));
    image.save(screenshotPath(name));
    return image;
}

// A fixed dark theme. setColor without a colour group sets the role for active, inactive and
// disabled widgets alike, so the colours do not depend on which window has the focus.
QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor text(0xe8, 0xe8, 0xea);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x22));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xd6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4c));
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x55));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    return palette;
}

// Luminance contrast between the window colour and the secondary text, as WCAG computes it.
double contrast(const QColor &a, const QColor &b) {
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The added 0.05 keeps the divisor above zero for black. Black and white give 1.05 / 0.05,
    // which is 21, the highest value possible. The larger value is divided by the smaller, so the
    // order of the arguments does not matter.
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

// The harness controller with the real Qt window host in place of the fake one, in English so that
// titles and labels can be compared.
class EditorOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installTranslations(QStringLiteral("en")));
        harness.configure = [this](PlatformServices &services) { services.planWindow = &host; };
    }
    void TearDown() override { removeTranslations(); }

    // Opens the editor through the controller and waits until it is on the screen. It uses EXPECT
    // because ASSERT is not possible in a function that returns a value, so the window is returned
    // even when the wait ran out.
    PlanEditorWindow *openAndWait() {
        harness.delegate->openReminderPlans();
        PlanEditorWindow *window = host.planWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
        return window;
    }

    ControllerHarness harness{at("10:00:00")};
    QtPlanWindowHost host;
};

TEST_F(EditorOnDesktop, ComesToTheFrontWithTheFocusOverAnotherApplication) {
    harness.launch();
    QProcess other;
    // The -name option sets the name by which the search below finds this window.
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("other"), QStringLiteral("busy")});
    ASSERT_TRUE(other.waitForStarted());
    QString otherWindow;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Searches again on each poll, since the window appears some time after the process
            // starts. The activation is repeated as well until the other window really is in
            // front. Only the first line is used, as a search may print several ids.
            otherWindow = run(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("other")})
                              .section(QLatin1Char('\n'), 0, 0);
            if (!otherWindow.isEmpty()) {
                run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), otherWindow});
            }
            return !otherWindow.isEmpty() && activeWindow() == otherWindow;
        },
        10000));

    PlanEditorWindow *window = openAndWait();
    const QString ours = QString::number(window->winId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == ours; }, 10000))
        << "active " << activeWindow().toStdString() << ", ours " << ours.toStdString();
    // The window manager's view comes first; Qt learns of the activation from an event that is
    // handled later, hence a wait of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 5000));

    // Closed, the other application in front again, then opened from the menu once more.
    window->close();
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), otherWindow});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == otherWindow; }, 10000));
    harness.delegate->openReminderPlans();
    // The host keeps one window object across closing and reopening.
    EXPECT_EQ(host.planWindow(), window);
    // Qt gives a closed window a new native window when it is shown again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == QString::number(window->winId()); }, 10000))
        << "active " << activeWindow().toStdString() << ", ours " << window->winId();

    // Left open behind the other application, then chosen from the menu again.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), otherWindow});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == otherWindow; }, 10000));
    harness.delegate->openReminderPlans();
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == QString::number(window->winId()); }, 10000))
        << "active " << activeWindow().toStdString() << ", ours " << window->winId();
    other.kill();
    other.waitForFinished();
}

TEST_F(EditorOnDesktop, AScreenReaderTogglesAPlanAndPicksAnInterval) {
    // Both plans start off at 30 minutes, so the changes found in the store at the end must come
    // from the client.
    harness.storePlans({{ActionID::fruit(), false, 30, std::nullopt}, {ActionID::stretch(), false, 30, std::nullopt}});
    harness.launch();
    PlanEditorWindow *window = openAndWait();

    QProcess client;
    // The client prints its findings on standard output and remarks on standard error. They are
    // kept apart because the findings are searched for exact texts.
    client.setProcessChannelMode(QProcess::SeparateChannels);
    // Gets this process's id, the action to switch on, the action to pick an interval for and the
    // key to press for it.
    client.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(RESTOVA_EDITOR_DESKTOP_DIR "/work_editor.py"),
                  QString::number(QCoreApplication::applicationPid()), builtInTitle(ActionID::fruit()),
                  builtInTitle(ActionID::stretch()), QStringLiteral("Down")});
    ASSERT_TRUE(client.waitForStarted());
    // The accessibility bridge answers from this thread's event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 90000));
    // Read only after the client has ended, so the output is complete.
    const QString out = QString::fromUtf8(client.readAllStandardOutput());
    const QString notes = QString::fromUtf8(client.readAllStandardError());
    ASSERT_EQ(client.exitCode(), 0) << out.toStdString() << notes.toStdString();
    std::cout << notes.toStdString();

    // A check box is expected for each built-in action, in the order of builtInActions(), although
    // only two plans were stored.
    QStringList titles;
    for (const ActionID &action : builtInActions()) {
        titles << builtInTitle(action);
    }
    EXPECT_TRUE(out.contains(QStringLiteral("checkboxes: ") + titles.join(QLatin1Char('|')))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("combo: Every 30 minutes | Interval"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("combo after: Every 45 minutes"))) << out.toStdString();

    // Read back from the store, which shows that the edits were saved and not merely displayed.
    const StoredSchedule stored = readStoredSchedule();
    ASSERT_TRUE(stored.plans);
    for (const SavedReminderPlan &record : *stored.plans) {
        if (record.mode == ActionID::fruit()) {
            EXPECT_TRUE(record.plan.enabled);
            EXPECT_EQ(record.plan.dueAt, harness.clock.now() + 30 * 60);
        } else if (record.mode == ActionID::stretch()) {
            // Picking an interval does not switch the plan on.
            EXPECT_FALSE(record.plan.enabled);
            EXPECT_EQ(record.plan.intervalMinutes, 45);
        }
    }
    EXPECT_EQ(storedDifference(harness.schedule()), QString());
    windowShot(window, QStringLiteral("editor-after-screen-reader"));
}

TEST_F(EditorOnDesktop, ReadableInLightAndDarkPalettes) {
    harness.storePlans({{ActionID::water(), true, 20, at("10:20:00")}});
    harness.launch();
    // Fusion paints with the application's palette, so the colours set below reach the screen. It
    // is set before the themes are built, because the light theme is the current style's standard
    // palette.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    struct Theme {
        const char *name;
        QPalette palette;
    };
    const QList<Theme> themes{{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
    PlanEditorWindow *window = nullptr;
    for (const Theme &theme : themes) {
        QApplication::setPalette(theme.palette);
        // The window is opened once, under the light theme. The dark palette then reaches a window
        // that is already open, so the test also covers a change of theme while it is shown.
        if (!window) {
            window = openAndWait();
        }
        // Gives the window time to repaint before the screen is captured.
        QTest::qWait(300);
        const QImage shot = windowShot(window, QStringLiteral("editor-") + QLatin1String(theme.name));
        ASSERT_FALSE(shot.isNull());
        const QPalette &palette = window->palette();
        EXPECT_EQ(palette.color(QPalette::Window), theme.palette.color(QPalette::Window)) << theme.name;
        // The dimmed texts stay readable on the window colour.
        EXPECT_GE(contrast(palette.color(QPalette::PlaceholderText), palette.color(QPalette::Window)), 3.0)
            << theme.name;
        EXPECT_GE(contrast(palette.color(QPalette::WindowText), palette.color(QPalette::Window)), 7.0) << theme.name;
        // The content is drawn in the theme's window colour, not left black or white.
        const QPoint inside =
            window->mapToGlobal(QPoint(12, window->height() - 6)) - window->frameGeometry().topLeft() + QPoint(8, 8);
        // Compared by name, which holds red, green and blue but no alpha.
        EXPECT_EQ(QColor(shot.pixel(inside)).name(), theme.palette.color(QPalette::Window).name()) << theme.name;
    }
}

} // namespace

namespace {

TEST(DirectoryChooserOnDesktop, AsksTheDesktopPortalWhenOneRuns) {
    // The portal has a bus connection of its own, so it can be closed at the end without touching
    // the shared session connection.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    ASSERT_TRUE(bus.isConnected());
    FakeFileChooserPortal portal(bus);
    ASSERT_TRUE(portal.offer());

    QTemporaryDir folder;
    // The space in the name must come back as a space in the returned path.
    portal.folder = folder.path() + QStringLiteral("/my pack.buddyaction");
    QtDirectoryChooser chooser;
    EXPECT_EQ(chooser.chooseDirectory(QStringLiteral("Pick one")), portal.folder);
    EXPECT_EQ(portal.title, QStringLiteral("Pick one"));
    EXPECT_TRUE(portal.options.value(QStringLiteral("directory")).toBool());
    EXPECT_FALSE(portal.options.value(QStringLiteral("multiple")).toBool());

    portal.response = 1; // the user cancelled
    // Cancelling gives no folder. The two calls counted next show that the portal was asked both
    // times.
    EXPECT_EQ(chooser.chooseDirectory(QStringLiteral("Pick one")), std::nullopt);
    EXPECT_EQ(portal.calls, 2);

    // The name has to be free again, because the next test requires that no portal is registered.
    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

TEST(DirectoryChooserOnDesktop, UsesQtsDialogWithoutAPortal) {
    // With a portal on the bus this test would not reach Qt's own dialog, so it stops here
    // instead.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.portal.Desktop")));
    QTemporaryDir folder;
    const QString chosen = folder.path() + QStringLiteral("/pack.buddyaction");
    // The folder must exist before the dialog can accept it.
    ASSERT_TRUE(QDir().mkpath(chosen));
    // The user: finds the dialog by its title, types the folder and confirms.
    QProcess user;
    // Started before the chooser, because chooseDirectory() returns only when the dialog is
    // closed. The --sync search waits until a window with that title appears. After the script
    // bash takes "user" as $0 and the folder as $1, so the path is passed without being part of
    // the script's text.
    user.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("w=$(xdotool search --sync --name 'Pick a package') && xdotool windowactivate --sync "
                               "$w && sleep 0.3 && xdotool type --delay 10 \"$1\" && xdotool key Return"),
                QStringLiteral("user"), chosen});
    QtDirectoryChooser chooser;
    EXPECT_EQ(chooser.chooseDirectory(QStringLiteral("Pick a package")), chosen);
    user.waitForFinished(10000);
}

// The real program as a new user meets it: a fresh HOME, a tray, a session bus and a screen reader.
class FirstStartOnDesktop : public ::testing::Test {
protected:
    // Also runs after a failed assertion, when programs may still be running. Each is asked to end
    // and is killed if it has not done so within 5 seconds, so that none stays on the desktop for
    // later tests.
    void TearDown() override {
        for (QProcess *process : {&restova, &other}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

    void start(QProcess &process, const QStringList &arguments = {}) {
        // Error output goes straight to the test's own, where it can be read next to a failure.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(builtProgram(QStringLiteral("restova")), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Waits for the process to be gone. A start made while it still runs would be handed to the
    // running program instead of being a fresh one.
    void stop() {
        restova.terminate();
        ASSERT_TRUE(restova.waitForFinished(10000));
    }

    // The plan editor's window id when one is shown, or empty.
    static QString editorWindow(int milliseconds) {
        QString found;
        // Empty when it never came; the callers say what they expected.
        (void)QTest::qWaitFor(
            [&] {
                // The name is a regular expression for xdotool; the anchors limit it to exactly
                // this title, and windows that are not visible are left out.
                found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--name"), QStringLiteral("^Reminder Plans$")})
                            .section(QLatin1Char('\n'), 0, 0);
                return !found.isEmpty();
            },
            milliseconds);
        return found;
    }

    // Declared before the processes, which inherit the environment when they start. Members are
    // destroyed in reverse order, so the home folder outlasts them.
    TempHome home;
    // The window title and the guidance are compared as English texts.
    ScopedEnv language{"LANGUAGE", "en"};
    QProcess restova;
    QProcess other;
};

TEST_F(FirstStartOnDesktop, TheEditorGreetsANewUserOnceAndALaterStartRaisesIt) {
    // Written out in full, because the program loads its own translations and this test process
    // has none installed.
    const QString guidance = QStringLiteral("Switch on the reminders you want and pick how often. Restova lives in the "
                                            "tray: its menu has everything else.");
    start(restova);
    const QString window = editorWindow(20000);
    ASSERT_FALSE(window.isEmpty()) << "the first start showed no plan editor";
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 10000)) << "the editor has no focus";

    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(RESTOVA_EDITOR_DESKTOP_DIR "/find_window.py"), QString::number(restova.processId()),
                  QStringLiteral("Reminder Plans"), guidance});
    // Blocking is fine here: the reader talks to restova, which answers from its own process.
    ASSERT_TRUE(reader.waitForFinished(60000));
    const QString read = QString::fromUtf8(reader.readAllStandardOutput());
    EXPECT_EQ(reader.exitCode(), 0) << read.toStdString() << reader.readAllStandardError().toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("role: dialog"))) << read.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("text: found"))) << read.toStdString();

    const QString root = screenshotPath(QStringLiteral("first-start-root"));
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), root});
    // Where the window's content lies on the screen, inside the window manager's frame.
    QHash<QString, int> place;
    // Each line of xwininfo is split at its first colon, so "Width: 480" is stored as 480 under
    // "Width". Values that are not numbers become 0 and are not used.
    for (const QString &line :
         run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).split(QLatin1Char('\n'))) {
        place.insert(line.section(QLatin1Char(':'), 0, 0).trimmed(),
                     line.section(QLatin1Char(':'), 1).trimmed().toInt());
    }
    const QImage shot = QImage(root).copy(place["Absolute upper-left X"], place["Absolute upper-left Y"],
                                          place["Width"], place["Height"]);
    ASSERT_FALSE(shot.isNull());
    shot.save(screenshotPath(QStringLiteral("first-start-editor")));
    // The width of the content alone, without the window manager's frame.
    EXPECT_EQ(shot.width(), 480);

    // Started again later: the schedule is stored, so nothing opens by itself.
    stop();
    start(restova);
    // Nothing should appear, so a passing run spends the whole 4 seconds here; that is why the
    // limit is shorter than for the first start.
    EXPECT_TRUE(editorWindow(4000).isEmpty()) << "the editor opened on a later start";

    // Another application in front; starting restova again brings the running one's editor forward.
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("other"), QStringLiteral("busy")});
    ASSERT_TRUE(other.waitForStarted());
    QString otherWindow;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            otherWindow = run(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("other")})
                              .section(QLatin1Char('\n'), 0, 0);
            if (!otherWindow.isEmpty()) {
                run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), otherWindow});
            }
            return !otherWindow.isEmpty() && activeWindow() == otherWindow;
        },
        10000));
    QProcess second;
    start(second);
    // The second process hands its request to the running one and ends by itself with exit code 0.
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    const QString raised = editorWindow(10000);
    ASSERT_FALSE(raised.isEmpty()) << "a second start without switches showed no editor";
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == raised; }, 10000))
        << "active " << activeWindow().toStdString() << ", editor " << raised.toStdString();
    // The first process must have survived the second start, since it is the one showing the
    // editor.
    EXPECT_EQ(restova.state(), QProcess::Running);
}

// Uses the fixture from the first unnamed namespace above; within one source file these blocks are
// the same namespace.
TEST_F(EditorOnDesktop, ImportProgressShowsWithoutTakingTheFocus) {
    harness.launch();
    PlanEditorWindow *window = openAndWait();
    // The editor must have the focus first, or the check after the progress window appears would
    // prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 10000));
    QtProgressIndicator progress;
    progress.showProgress(QStringLiteral("Importing the action package…"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(progress.window(), 10000));
    // Time for the window manager to move the focus if it were going to; without the pause the
    // check could pass too early.
    QTest::qWait(300);
    EXPECT_TRUE(window->isActiveWindow());
    EXPECT_FALSE(progress.window()->isActiveWindow());
    const QImage shot = windowShot(progress.window(), QStringLiteral("import-progress"));
    EXPECT_FALSE(shot.isNull());
    progress.hideProgress();
    EXPECT_FALSE(progress.window()->isVisible());
}

} // namespace

