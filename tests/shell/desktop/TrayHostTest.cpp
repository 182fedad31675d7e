/*
 * Checks the tray icon and its menu along two routes. The XEmbed tests find the real icon and menu
 * windows and work them with clicks and keys, so selection depends on the item order and on greyed
 * items being skipped. The protocol tests act as the watcher themselves and read and click the
 * exported menu over D-Bus, by label and id. On both routes Restova runs as a process of its own,
 * and its effects are polled for in the settings file, its windows or the bus. The first route
 * needs a session bus without a watcher, the second registers one.
 */
#include "TrayHostChecks.h"

namespace {

// ---------------------------------------------------------------------------------------------
// XEmbed: trayer, no watcher on the bus.

// The program's window inside trayer's panel.
std::optional<Window> embeddedIcon(qint64 pid) {
    const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).text;
    const QRegularExpression panelLine(QStringLiteral("(0x[0-9a-f]+) \"panel\""));
    const QString panel = panelLine.match(tree).captured(1);
    if (panel.isEmpty()) {
        return std::nullopt;
    }
    const QString inside =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), panel}).text;
    for (const Window &window : windowsOf(pid, false)) {
        // xdotool prints ids in decimal and xwininfo in hex: 8388615 becomes 0x800007. The space
        // added in the search keeps 0x80000 from matching the start of 0x800007.
        const QString hex = QStringLiteral("0x") + QString::number(window.id.toULongLong(), 16);
        if (inside.contains(hex + QLatin1Char(' ')) && window.frame.width() > 0) {
            return window;
        }
    }
    return std::nullopt;
}

TEST(XEmbedTray, theMenuOpensOnTheIconAndItsItemsWorkFromTheKeyboard) {
    TempHome home;
    // With a watcher and its host on the bus Qt would register a StatusNotifierItem instead, and
    // no icon window would appear in the panel.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.kde.StatusNotifierWatcher")));
    RestovaProcess restova{forwardedLog()};
    ASSERT_TRUE(restova.started());
    std::optional<Window> icon;
    // The frame found here serves the later clicks too, so the icon must stay where it is during
    // the test.
    ASSERT_TRUE(waitUntil([&] { return (icon = embeddedIcon(restova.pid())).has_value(); }, 15000))
        << run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).text.toStdString();
    EXPECT_LE(icon->frame.width(), 64);

    rightClick(icon->frame.center());
    std::optional<Window> menu;
    ASSERT_TRUE(waitUntil([&] { return (menu = openMenu(restova.pid())).has_value(); }, 15000));
    // A window can be listed before it has painted; the pause keeps the shot from catching it
    // blank.
    QTest::qWait(400);
    const QImage shot = screenshot(QStringLiteral("xembed-menu"));
    const QImage menuImage = shot.copy(menu->frame);
    menuImage.save(screenshotPath(QStringLiteral("xembed-menu-crop")));
    EXPECT_GT(colourCount(menuImage), 8);
    EXPECT_GE(menu->frame.height(), 17 * 10);

    // Down skips the greyed countdown: Preview Action, Reminder Plans…, Pause Reminders.
    key({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([] { return stored().value(ScheduleKeys::paused).toString() == QStringLiteral("true"); }, 15000));
    // The first menu has to be gone, or the next wait could take it for the second one.
    ASSERT_TRUE(waitUntil([&] { return !openMenu(restova.pid()).has_value(); }, 15000));

    rightClick(icon->frame.center());
    ASSERT_TRUE(waitUntil([&] { return openMenu(restova.pid()).has_value(); }, 15000));
    // Past the two hold check items, Temporary Reminder ▸ Water in 1 minute: one reminder, and the schedule resumes.
    key({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
         QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Right")});
    QTest::qWait(500);
    screenshot(QStringLiteral("xembed-temporary-submenu"));
    // Right has opened the submenu with its first entry selected, so Return alone chooses Water in
    // 1 minute.
    key({QStringLiteral("Return")});
    // The one-time reminders are a JSON array; a key not yet written parses to an empty one, so
    // the poll goes on.
    ASSERT_TRUE(waitUntil([] {
        return QJsonDocument::fromJson(stored().value(ScheduleKeys::oneTime).toByteArray()).array().size() == 1;
    }, 15000));
    // A missing key would read as an empty string and fail, so this also shows that the resumed
    // state was written.
    EXPECT_EQ(stored().value(ScheduleKeys::paused).toString(), QStringLiteral("false"));
    // Two right clicks make two openings; the submenu adds none.
    EXPECT_EQ(stored().value(ScheduleKeys::menuOpenCount).toInt(), 2);

    // A left click opens the same menu, as a status item does; Escape closes it.
    ASSERT_TRUE(waitUntil([&] { return !openMenu(restova.pid()).has_value(); }, 15000));
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(icon->frame.center().x()),
         QString::number(icon->frame.center().y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return openMenu(restova.pid()).has_value(); }, 15000));
    key({QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return !openMenu(restova.pid()).has_value(); }, 15000));
    EXPECT_EQ(stored().value(ScheduleKeys::menuOpenCount).toInt(), 3);
    EXPECT_TRUE(restova.running());
}

// A left click opens the same menu, hanging from the icon, not drawn over the panel.
TEST(XEmbedTray, aLeftClickOpensTheMenuBelowTheIcon) {
    TempHome home;
    RestovaProcess restova{forwardedLog()};
    ASSERT_TRUE(restova.started());
    std::optional<Window> icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = embeddedIcon(restova.pid())).has_value(); }, 15000));
    leftClick(icon->frame.center());
    std::optional<Window> menu;
    ASSERT_TRUE(waitUntil([&] { return (menu = openMenu(restova.pid())).has_value(); }, 15000));
    QTest::qWait(300);
    screenshot(QStringLiteral("xembed-left-click"));
    // QRect::bottom() is the last row inside the frame. With an icon on rows 0 to 27, a menu
    // starting at row 28 is just below it, and row 35 is the last that the limit of 8 allows.
    EXPECT_GT(menu->frame.top(), icon->frame.bottom())
        << "menu at " << menu->frame.top() << ", icon ends at " << icon->frame.bottom();
    EXPECT_LE(menu->frame.top() - icon->frame.bottom(), 8);
    key({QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return !openMenu(restova.pid()).has_value(); }, 15000));
}

// A plain file takes the place of the autostart folder, so no entry can be created beneath it. It
// is made before Restova starts. The test then expects an alert, its dismissal with Return, and a
// program that still runs.
TEST(XEmbedTray, aLoginItemThatCannotBeWrittenShowsTheSystemsErrorInAnAlert) {
    TempHome home;
    QFile blocker(home.configHome() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RestovaProcess restova{forwardedLog()};
    ASSERT_TRUE(restova.started());
    std::optional<Window> icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = embeddedIcon(restova.pid())).has_value(); }, 15000));
    rightClick(icon->frame.center());
    ASSERT_TRUE(waitUntil([&] { return openMenu(restova.pid()).has_value(); }, 15000));
    // Preview, Plans, Pause, the two hold items, Temporary, then Launch at Login: the greyed clear item is skipped.
    key({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
         QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    std::optional<Window> alert;
    ASSERT_TRUE(waitUntil([&] {
        for (const Window &window : windowsOf(restova.pid(), true)) {
            if (window.frame.width() > 150 && window.frame.height() > 60) {
                alert = window;
            }
        }
        return alert.has_value();
    }, 15000));
    QTest::qWait(400);
    screenshot(QStringLiteral("xembed-login-error"))
        .copy(alert->frame)
        .save(screenshotPath(QStringLiteral("xembed-login-error-crop")));
    // --sync holds the key back until the alert is active; otherwise Return could go to another
    // window.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert->id,
                                    QStringLiteral("key"), QStringLiteral("Return")});
    // One visible window is left, the tray icon, once both the menu and the alert have closed.
    ASSERT_TRUE(waitUntil([&] { return windowsOf(restova.pid(), true).size() == 1; }, 15000))
        << windowsOf(restova.pid(), true).size();
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
    EXPECT_TRUE(restova.running());
}

// ---------------------------------------------------------------------------------------------
// StatusNotifierItem at the protocol level: the test is the watcher.

class StatusNotifierProtocol : public ::testing::Test {
protected:
    // Registering first lets the program find the watcher as it starts. When this fails, the test
    // body is not run.
    void SetUp() override { ASSERT_TRUE(watcher.start()); }

    // Starts the program and waits until its item is registered.
    QString startRestova() {
        restova = std::make_unique<RestovaProcess>(forwardedLog());
        // EXPECT instead of ASSERT, since ASSERT can only be used in a void function. If no item
        // arrives, value(0) gives an empty string, which the callers check.
        EXPECT_TRUE(restova->started());
        EXPECT_TRUE(waitUntil([&] { return !watcher.items.isEmpty(); }, 15000));
        return watcher.items.value(0);
    }

    // Members are destroyed in reverse order, the process object first and the home folder last,
    // so the folder outlives its users.
    TempHome home;
    StatusNotifierWatcher watcher;
    std::unique_ptr<RestovaProcess> restova;
};

// root is one snapshot, kept for the whole test because the pointers from find() lead into it.
// Changes are looked for in new calls of layout(), and each command builds on the state left by
// the one before.
TEST_F(StatusNotifierProtocol, theExportedMenuHasEveryItemAndItsCommandsWork) {
    const QString service = startRestova();
    ASSERT_FALSE(service.isEmpty());
    const DBusMenu menu(service);
    const MenuItem root = menu.layout();
    EXPECT_EQ(labels(root.children),
              QStringList({"No reminders scheduled", "---", "Preview Action", "Reminder Plans…", "Pause Reminders",
                           "Hold reminders while I'm busy", "Hold reminders while I'm away", "---", "Temporary Reminder", "Clear Temporary Reminders", "---", "Launch at Login", "---",
                           "Show or Hide Actions", "Import Action Package…", "Request a Custom Action…", "---",
                           "Close Current Reminder", "Quit Restova"}))
        << lastBusctlOutput.left(3000).toStdString();
    const MenuItem *countdown = DBusMenu::find(root, QStringLiteral("No reminders scheduled"));
    ASSERT_TRUE(countdown);
    EXPECT_FALSE(countdown->enabled);
    const MenuItem *clear = DBusMenu::find(root, QStringLiteral("Clear Temporary Reminders"));
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->enabled);
    const MenuItem *login = DBusMenu::find(root, QStringLiteral("Launch at Login"));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->toggleType, QStringLiteral("checkmark"));
    // 0 is a toggle that is off; an item without one would read -1.
    EXPECT_EQ(login->toggleState, 0);
    const MenuItem *visibility = DBusMenu::find(root, QStringLiteral("Show or Hide Actions"));
    ASSERT_TRUE(visibility);
    EXPECT_EQ(labels(visibility->children), QStringList({"Bring water", "Eye mask break", "Fruit snack", "Stretch"}));
    for (const MenuItem &item : visibility->children) {
        EXPECT_EQ(item.toggleState, 1) << item.label.toStdString();
    }
    const MenuItem *temporary = DBusMenu::find(root, QStringLiteral("Temporary Reminder"));
    ASSERT_TRUE(temporary);
    EXPECT_EQ(labels(temporary->children),
              QStringList({"Water in 1 minute", "Bring water in 25 minutes", "Eye mask break in 25 minutes",
                           "Fruit snack in 25 minutes", "Stretch in 25 minutes"}));

    // Opening counts; three one-time reminders show in the title and enable clearing.
    ASSERT_TRUE(menu.aboutToShow(0));
    ASSERT_TRUE(waitUntil([] { return stored().value(ScheduleKeys::menuOpenCount).toInt() == 1; }, 15000));
    for (const char *label : {"Water in 1 minute", "Fruit snack in 25 minutes", "Stretch in 25 minutes"}) {
        // No submenu needs opening: clickLabel() searches the whole tree, and the click goes by
        // id.
        ASSERT_TRUE(menu.clickLabel(QString::fromUtf8(label))) << label;
        QTest::qWait(100);
    }
    ASSERT_TRUE(waitUntil([&] { return DBusMenu::find(menu.layout(), QStringLiteral("Temporary Reminders (3)")); }, 15000));
    EXPECT_TRUE(DBusMenu::find(menu.layout(), QStringLiteral("Clear Temporary Reminders"))->enabled);

    // Hiding water takes it out of the preview and one-time submenus and unchecks it.
    ASSERT_TRUE(menu.click(visibility->children.first().id));
    ASSERT_TRUE(waitUntil([&] {
        const MenuItem layout = menu.layout();
        const MenuItem *shown = DBusMenu::find(layout, QStringLiteral("Show or Hide Actions"));
        // first() must not be called on an empty list, hence the check before it.
        return shown && !shown->children.isEmpty() && shown->children.first().toggleState == 0;
    }, 15000));
    {
        const MenuItem layout = menu.layout();
        EXPECT_EQ(labels(DBusMenu::find(layout, QStringLiteral("Preview Action"))->children),
                  QStringList({"Eye mask break", "Fruit snack", "Stretch"}));
        // The count falls from 3 to 2: the water reminder goes with the hidden action, Fruit snack
        // and Stretch stay.
        EXPECT_TRUE(DBusMenu::find(layout, QStringLiteral("Temporary Reminders (2)")));
    }

    ASSERT_TRUE(menu.clickLabel(QStringLiteral("Pause Reminders")));
    ASSERT_TRUE(waitUntil([] { return stored().value(ScheduleKeys::paused).toString() == QStringLiteral("true"); }, 15000));
    // The same item changes its label, so a search for Pause Reminders finds nothing from here on.
    ASSERT_TRUE(waitUntil([&] { return DBusMenu::find(menu.layout(), QStringLiteral("Resume Reminders")); }, 15000));

    ASSERT_TRUE(menu.clickLabel(QStringLiteral("Launch at Login")));
    const QString entry = home.configHome() + QStringLiteral("/autostart/io.velmora.Restova.desktop");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(entry); }, 15000));
    ASSERT_TRUE(
        waitUntil([&] { return DBusMenu::find(menu.layout(), QStringLiteral("Launch at Login"))->toggleState == 1; }, 15000));

    ASSERT_TRUE(menu.clickLabel(QStringLiteral("Quit Restova")));
    ASSERT_TRUE(waitUntil([&] { return !restova->running(); }, 15000));
}

// The status item carries the badge icon at tray sizes and the countdown in its tool tip.
TEST_F(StatusNotifierProtocol, theItemShowsTheMinutesLeftInIconAndToolTip) {
    // 1530 seconds: the start may take up to 30 of them before fewer than 25 full minutes remain.
    storeWaterPlan(currentInstant() + 25 * 60 + 30);
    const QString service = startRestova();
    ASSERT_FALSE(service.isEmpty());
    const QJsonValue toolTip =
        busctlJson({QStringLiteral("get-property"), service, QStringLiteral("/StatusNotifierItem"),
                    QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip")});
    // The structure is turned back into JSON text, where a line break is written as a backslash
    // and an n; that is why the expected text has an escaped backslash.
    const QString text = QJsonDocument(toolTip.toArray()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(text.contains(QStringLiteral("Bring water in 25 min\\nRestova break reminders"))) << text.toStdString();
    const QJsonArray pixmaps =
        busctlJson({QStringLiteral("get-property"), service, QStringLiteral("/StatusNotifierItem"),
                    QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconPixmap")})
            .toArray();
    QList<int> sizes;
    for (const QJsonValue &pixmap : pixmaps) {
        // Each pixmap is [width, height, bytes]; the width stands for the size.
        sizes << pixmap.toArray().at(0).toInt();
    }
    EXPECT_TRUE(sizes.contains(16) && sizes.contains(22) && sizes.contains(24))
        << QJsonDocument(QJsonArray::fromVariantList({})).toJson().toStdString() << sizes.size();
}

// ---------------------------------------------------------------------------------------------
// A minute of idle, counted on the bus: the icon and the tool tip once, nothing else.

QStringList uniqueNamesOf(qint64 pid) {
    // In busctl's list the first column is the connection name and the second the pid, as in
    // ":1.42 4711 …". One process may own several connections, so all matches are returned.
    QStringList names;
    const QString list = run(QStringLiteral("busctl"), {QStringLiteral("--user"), QStringLiteral("list"),
                                                        QStringLiteral("--no-legend"), QStringLiteral("--unique")})
                             .text;
    for (const QString &line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (columns.size() > 1 && columns[1] == QString::number(pid)) {
            names << columns[0];
        }
    }
    return names;
}

TEST_F(StatusNotifierProtocol, aMinuteOfIdleSendsOneIconAndOneToolTip) {
    // Due in 30 minutes and 40 seconds: the minute shown changes once, about 40 s into the count.
    storeWaterPlan(currentInstant() + 30 * 60 + 40);
    const QString service = startRestova();
    ASSERT_FALSE(service.isEmpty());
    QTest::qWait(1500);
    // A loaded machine may list the bus's peers late.
    QStringList names;
    QDeadlineTimer listed(10000);
    while ((names = uniqueNamesOf(restova->pid())).isEmpty() && !listed.hasExpired()) {
        QTest::qWait(200);
    }
    ASSERT_FALSE(names.isEmpty());
    QStringList arguments{QStringLiteral("--session"), QStringLiteral("--monitor")};
    for (const QString &name : names) {
        arguments << QStringLiteral("sender='") + name + QLatin1Char('\'');
    }
    QProcess monitor;
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    monitor.start(QStringLiteral("dbus-monitor"), arguments);
    ASSERT_TRUE(monitor.waitForStarted(5000));
    QTest::qWait(60000);
    monitor.terminate();
    monitor.waitForFinished(5000);
    const QString log = QString::fromLocal8Bit(monitor.readAll());
    QStringList messages;
    // Group 1 is the kind of message, 2 the sender, 4 the member. A line "signal … sender=:1.42 …
    // member=NewIcon" gives signal, :1.42 and NewIcon; indented argument lines fail at the anchor.
    const QRegularExpression header(
        QStringLiteral("^(signal|method call|method return|error) .*sender=(\\S+) .*?(member=(\\S+))?$"));
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        const auto match = header.match(line);
        // The bus's own NameAcquired/NameLost to the monitor are not Restova's.
        if (match.hasMatch() && names.contains(match.captured(2))) {
            // Replies and errors carry no member and are listed by their kind, so they count in
            // the total too.
            messages << (match.captured(4).isEmpty() ? match.captured(1) : match.captured(4));
        }
    }
    std::printf("messages from Restova (%s) in 60 s of idle: %s\n", qPrintable(names.join(QLatin1Char(' '))),
                qPrintable(messages.join(QLatin1Char(' '))));
    EXPECT_EQ(messages.count(QStringLiteral("NewIcon")), 1) << log.toStdString();
    EXPECT_EQ(messages.count(QStringLiteral("NewToolTip")), 1) << log.toStdString();
    // With one of each above, a total of at most 2 leaves no room for another message.
    EXPECT_LE(messages.size(), 2) << log.toStdString();
}

} // namespace
