#include "desktop/qt/QSettingsStore.h"
#include "schedule/ScheduleStorage.h"
#include "shell/desktop/StatusNotifierWatcher.h"
#include "support/RestovaProcess.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// Each group runs on its own desktop (tests/support/session.sh --x11) inside its own
// dbus-run-session: trayer (XEmbed), a watcher of the test's own (StatusNotifierItem at the
// protocol level) or xfce4-panel (a real StatusNotifierItem host).

inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct Output {
    int exitCode = -1;
    QString text;
};

Output run(const QString &program, const QStringList &arguments, int timeoutMs = 20000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

QImage screenshot(const QString &name) {
    const QString path = screenshotPath(name);
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// Distinct colours in a region: a drawn menu has text and edges, an empty region one colour.
int colourCount(const QImage &image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(image.pixel(x, y));
        }
    }
    return int(colours.size());
}

struct Window {
    QString id;
    QRect frame;
};

QRect windowFrame(const QString &id) {
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).text;
    auto field = [&](const char *name) {
        const QRegularExpression pattern(QString::fromLatin1(name) + QStringLiteral(":\\s+(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

// Windows of one process, or of every process for pid 0.
QList<Window> windowsOf(qint64 pid, bool visibleOnly) {
    QStringList arguments{QStringLiteral("search")};
    if (visibleOnly) {
        arguments << QStringLiteral("--onlyvisible");
    }
    if (pid != 0) {
        arguments << QStringLiteral("--pid") << QString::number(pid);
    } else {
        arguments << QString();
    }
    QList<Window> windows;
    for (const QString &id :
         run(QStringLiteral("xdotool"), arguments).text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        windows << Window{id.trimmed(), windowFrame(id.trimmed())};
    }
    return windows;
}

// The tallest visible window of the process that is not a screen: an open menu.
std::optional<Window> openMenu(qint64 pid, int minimumHeight = 150) {
    std::optional<Window> best;
    for (const Window &window : windowsOf(pid, true)) {
        if (window.frame.height() >= minimumHeight && window.frame.width() < 1000 &&
            (!best || window.frame.height() > best->frame.height())) {
            best = window;
        }
    }
    return best;
}

void key(const QStringList &keys) {
    run(QStringLiteral("xdotool"),
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")} + keys);
}

void leftClick(const QPoint &point) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
}

void rightClick(const QPoint &point) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                    QStringLiteral("click"), QStringLiteral("3")});
}

// The program's log goes to the test's own standard error, beside the tray hosts' output.
RestovaProcess::Options forwardedLog() {
    return {.channels = QProcess::ForwardedErrorChannel};
}

QSettings stored() {
    return QSettings(QSettingsStore::standardPath(), QSettings::IniFormat);
}



// The latest busctl answer, for failure messages.
QString lastBusctlOutput;

QJsonValue busctlJson(const QStringList &arguments) {
    const Output output =
        run(QStringLiteral("busctl"),
            QStringList{QStringLiteral("--user"), QStringLiteral("--json=short"), QStringLiteral("--")} + arguments);
    lastBusctlOutput = output.text;
    return QJsonDocument::fromJson(output.text.toUtf8()).object().value(QStringLiteral("data"));
}

// One com.canonical.dbusmenu item with the properties the tests read.
struct MenuItem {
    int id = 0;
    QString label;
    bool enabled = true;
    bool visible = true;
    QString toggleType;
    int toggleState = -1;
    bool separator = false;
    QList<MenuItem> children;
};

MenuItem parseItem(const QJsonArray &node) {
    MenuItem item;
    item.id = node.at(0).toInt();
    const QJsonObject properties = node.at(1).toObject();
    auto property = [&](const char *name) {
        return properties.value(QString::fromLatin1(name)).toObject().value(QStringLiteral("data"));
    };
    item.label = property("label").toString();
    item.enabled = property("enabled").isUndefined() || property("enabled").toBool();
    item.visible = property("visible").isUndefined() || property("visible").toBool();
    item.toggleType = property("toggle-type").toString();
    item.toggleState = property("toggle-state").isUndefined() ? -1 : property("toggle-state").toInt();
    item.separator = property("type").toString() == QStringLiteral("separator");
    for (const QJsonValue &child : node.at(2).toArray()) {
        item.children << parseItem(child.toObject().value(QStringLiteral("data")).toArray());
    }
    return item;
}

class DBusMenu {
public:
    explicit DBusMenu(QString service) : service(std::move(service)) {}

    MenuItem layout() const {
        const QJsonArray data =
            busctlJson({QStringLiteral("call"), service, QStringLiteral("/MenuBar"),
                        QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"), QStringLiteral("iias"),
                        QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("0")})
                .toArray();
        return parseItem(data.at(1).toArray());
    }
    static const MenuItem *find(const MenuItem &root, const QString &label) {
        for (const MenuItem &child : root.children) {
            if (child.label == label) {
                return &child;
            }
            if (const MenuItem *found = find(child, label)) {
                return found;
            }
        }
        return nullptr;
    }
    bool aboutToShow(int id) const {
        return run(QStringLiteral("busctl"), {QStringLiteral("--user"), QStringLiteral("call"), service,
                                              QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                              QStringLiteral("AboutToShow"), QStringLiteral("i"), QString::number(id)})
                   .exitCode == 0;
    }
    bool click(int id) const {
        return run(QStringLiteral("busctl"),
                   {QStringLiteral("--user"), QStringLiteral("call"), service, QStringLiteral("/MenuBar"),
                    QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"), QStringLiteral("isvu"),
                    QString::number(id), QStringLiteral("clicked"), QStringLiteral("s"), QString(),
                    QStringLiteral("0")})
                   .exitCode == 0;
    }
    bool clickLabel(const QString &label) const {
        const MenuItem root = layout();
        const MenuItem *item = find(root, label);
        return item && click(item->id);
    }

    QString service;
};

QStringList labels(const QList<MenuItem> &items) {
    QStringList result;
    for (const MenuItem &item : items) {
        if (item.visible) {
            result << (item.separator ? QStringLiteral("---") : item.label);
        }
    }
    return result;
}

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
        const QString hex = QStringLiteral("0x") + QString::number(window.id.toULongLong(), 16);
        if (inside.contains(hex + QLatin1Char(' ')) && window.frame.width() > 0) {
            return window;
        }
    }
    return std::nullopt;
}

TEST(XEmbedTray, theMenuOpensOnTheIconAndItsItemsWorkFromTheKeyboard) {
    TempHome home;
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.kde.StatusNotifierWatcher")));
    RestovaProcess restova{forwardedLog()};
    ASSERT_TRUE(restova.started());
    std::optional<Window> icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = embeddedIcon(restova.pid())).has_value(); }, 15000))
        << run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).text.toStdString();
    EXPECT_LE(icon->frame.width(), 64);

    rightClick(icon->frame.center());
    std::optional<Window> menu;
    ASSERT_TRUE(waitUntil([&] { return (menu = openMenu(restova.pid())).has_value(); }, 15000));
    QTest::qWait(400);
    const QImage shot = screenshot(QStringLiteral("xembed-menu"));
    const QImage menuImage = shot.copy(menu->frame);
    menuImage.save(screenshotPath(QStringLiteral("xembed-menu-crop")));
    EXPECT_GT(colourCount(menuImage), 8);
    EXPECT_GE(menu->frame.height(), 17 * 10);

    // Down skips the greyed countdown: Preview Action, Reminder Plans…, Pause Reminders.
    key({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([] { return stored().value(ScheduleKeys::paused).toString() == QStringLiteral("true"); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return !openMenu(restova.pid()).has_value(); }, 15000));

    rightClick(icon->frame.center());
    ASSERT_TRUE(waitUntil([&] { return openMenu(restova.pid()).has_value(); }, 15000));
    // Past the two hold check items, Temporary Reminder ▸ Water in 1 minute: one reminder, and the schedule resumes.
    key({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
         QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Right")});
    QTest::qWait(500);
    screenshot(QStringLiteral("xembed-temporary-submenu"));
    key({QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([] {
        return QJsonDocument::fromJson(stored().value(ScheduleKeys::oneTime).toByteArray()).array().size() == 1;
    }, 15000));
    EXPECT_EQ(stored().value(ScheduleKeys::paused).toString(), QStringLiteral("false"));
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
    EXPECT_GT(menu->frame.top(), icon->frame.bottom())
        << "menu at " << menu->frame.top() << ", icon ends at " << icon->frame.bottom();
    EXPECT_LE(menu->frame.top() - icon->frame.bottom(), 8);
    key({QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return !openMenu(restova.pid()).has_value(); }, 15000));
}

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
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert->id,
                                    QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return windowsOf(restova.pid(), true).size() == 1; }, 15000))
        << windowsOf(restova.pid(), true).size();
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
    EXPECT_TRUE(restova.running());
}

// ---------------------------------------------------------------------------------------------
// StatusNotifierItem at the protocol level: the test is the watcher.

class StatusNotifierProtocol : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(watcher.start()); }

    // Starts the program and waits until its item is registered.
    QString startRestova() {
        restova = std::make_unique<RestovaProcess>(forwardedLog());
        EXPECT_TRUE(restova->started());
        EXPECT_TRUE(waitUntil([&] { return !watcher.items.isEmpty(); }, 15000));
        return watcher.items.value(0);
    }

    TempHome home;
    StatusNotifierWatcher watcher;
    std::unique_ptr<RestovaProcess> restova;
};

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
        return shown && !shown->children.isEmpty() && shown->children.first().toggleState == 0;
    }, 15000));
    {
        const MenuItem layout = menu.layout();
        EXPECT_EQ(labels(DBusMenu::find(layout, QStringLiteral("Preview Action"))->children),
                  QStringList({"Eye mask break", "Fruit snack", "Stretch"}));
        EXPECT_TRUE(DBusMenu::find(layout, QStringLiteral("Temporary Reminders (2)")));
    }

    ASSERT_TRUE(menu.clickLabel(QStringLiteral("Pause Reminders")));
    ASSERT_TRUE(waitUntil([] { return stored().value(ScheduleKeys::paused).toString() == QStringLiteral("true"); }, 15000));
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
    storeWaterPlan(currentInstant() + 25 * 60 + 30);
    const QString service = startRestova();
    ASSERT_FALSE(service.isEmpty());
    const QJsonValue toolTip =
        busctlJson({QStringLiteral("get-property"), service, QStringLiteral("/StatusNotifierItem"),
                    QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip")});
    const QString text = QJsonDocument(toolTip.toArray()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(text.contains(QStringLiteral("Bring water in 25 min\\nRestova break reminders"))) << text.toStdString();
    const QJsonArray pixmaps =
        busctlJson({QStringLiteral("get-property"), service, QStringLiteral("/StatusNotifierItem"),
                    QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconPixmap")})
            .toArray();
    QList<int> sizes;
    for (const QJsonValue &pixmap : pixmaps) {
        sizes << pixmap.toArray().at(0).toInt();
    }
    EXPECT_TRUE(sizes.contains(16) && sizes.contains(22) && sizes.contains(24))
        << QJsonDocument(QJsonArray::fromVariantList({})).toJson().toStdString() << sizes.size();
}

// ---------------------------------------------------------------------------------------------
// A minute of idle, counted on the bus: the icon and the tool tip once, nothing else.

QStringList uniqueNamesOf(qint64 pid) {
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
    const QRegularExpression header(
        QStringLiteral("^(signal|method call|method return|error) .*sender=(\\S+) .*?(member=(\\S+))?$"));
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        const auto match = header.match(line);
        // The bus's own NameAcquired/NameLost to the monitor are not Restova's.
        if (match.hasMatch() && names.contains(match.captured(2))) {
            messages << (match.captured(4).isEmpty() ? match.captured(1) : match.captured(4));
        }
    }
    std::printf("messages from Restova (%s) in 60 s of idle: %s\n", qPrintable(names.join(QLatin1Char(' '))),
                qPrintable(messages.join(QLatin1Char(' '))));
    EXPECT_EQ(messages.count(QStringLiteral("NewIcon")), 1) << log.toStdString();
    EXPECT_EQ(messages.count(QStringLiteral("NewToolTip")), 1) << log.toStdString();
    EXPECT_LE(messages.size(), 2) << log.toStdString();
}

// ---------------------------------------------------------------------------------------------
// xfce4-panel: its systray plugin is watcher and host, and shows the menu with GTK.

const char *panelConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

class XfcePanel : public ::testing::Test {
protected:
    void SetUp() override {
        const QString folder = home.configHome() + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/xfce4-panel.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(panelConfiguration);
        file.close();
        // xfconfd is started by the bus, which must look in this test's HOME.
        ASSERT_EQ(run(QStringLiteral("dbus-update-activation-environment"),
                      {QStringLiteral("HOME=") + home.path(), QStringLiteral("XDG_CONFIG_HOME=") + home.configHome(),
                       QStringLiteral("XDG_DATA_HOME=") + home.dataHome(),
                       QStringLiteral("DISPLAY=") + qEnvironmentVariable("DISPLAY")})
                      .exitCode,
                  0);
    }
    void TearDown() override {
        if (panel.state() == QProcess::Running) {
            panel.terminate();
            if (!panel.waitForFinished(5000)) {
                panel.kill();
                panel.waitForFinished(5000);
            }
        }
    }

    void startPanel() {
        panel.setProcessChannelMode(QProcess::ForwardedChannels);
        panel.start(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")});
        ASSERT_TRUE(panel.waitForStarted(5000));
        ASSERT_TRUE(waitUntil(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.kde.StatusNotifierWatcher"));
            },
            30000));
    }

    std::optional<Window> panelWindow() const {
        std::optional<Window> widest;
        for (const Window &window : windowsOf(panel.processId(), true)) {
            if (window.frame.height() < 100 && (!widest || window.frame.width() > widest->frame.width())) {
                widest = window;
            }
        }
        return widest;
    }

    // The icons drawn in the panel: the span of columns that differ from the panel's own colour.
    std::optional<QRect> iconArea(const QString &name) const {
        const auto window = panelWindow();
        if (!window) {
            return std::nullopt;
        }
        const QImage image = screenshot(name).copy(window->frame);
        const QRgb background = image.pixel(image.width() - 2, image.height() / 2);
        int left = -1;
        int right = -1;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 2; y < image.height() - 2; ++y) {
                const QRgb pixel = image.pixel(x, y);
                if (std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
                        std::abs(qBlue(pixel) - qBlue(background)) >
                    60) {
                    left = left < 0 ? x : left;
                    right = x;
                    break;
                }
            }
        }
        if (left < 0 || right - left < 8) {
            return std::nullopt;
        }
        return QRect(window->frame.left() + left, window->frame.top(), right - left + 1, window->frame.height());
    }

    // Opens the panel's menu for the icon and pauses from the keyboard.
    void pauseFromThePanelsMenu(const QString &shotName) {
        std::optional<QRect> icon;
        ASSERT_TRUE(
            waitUntil([&] { return (icon = iconArea(shotName + QStringLiteral("-panel"))).has_value(); }, 30000));
        // An icon drawn a moment ago may not take clicks yet: click again until the menu opens.
        std::optional<Window> menu;
        for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
            icon = iconArea(shotName + QStringLiteral("-panel")).value_or(*icon);
            rightClick(icon->center());
            // The panel's plugin runs in a wrapper process of its own.
            waitUntil([&] { return (menu = openMenu(0)).has_value(); }, 6000);
        }
        ASSERT_TRUE(menu.has_value()) << "no menu after right clicks at " << icon->center().x() << ","
                                      << icon->center().y();
        QTest::qWait(500);
        const QImage shot = screenshot(shotName);
        shot.copy(menu->frame).save(screenshotPath(shotName + QStringLiteral("-crop")));
        EXPECT_GT(colourCount(shot.copy(menu->frame)), 8);
        key({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        ASSERT_TRUE(
            waitUntil([] { return stored().value(ScheduleKeys::paused).toString() == QStringLiteral("true"); }, 15000));
    }

    TempHome home;
    QProcess panel;
    std::unique_ptr<RestovaProcess> restova;
};

TEST_F(XfcePanel, theIconIsShownAndItsMenuWorks) {
    startPanel();
    restova = std::make_unique<RestovaProcess>(forwardedLog());
    ASSERT_TRUE(restova->started());
    ASSERT_TRUE(waitUntil([] {
        const QJsonValue items =
            busctlJson({QStringLiteral("get-property"), QStringLiteral("org.kde.StatusNotifierWatcher"),
                        QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.kde.StatusNotifierWatcher"),
                        QStringLiteral("RegisteredStatusNotifierItems")});
        return !items.toArray().isEmpty();
    }, 15000));
    pauseFromThePanelsMenu(QStringLiteral("xfce-menu"));
}

// Qt's item tells the panel it is not only a menu, so a left click reaches Restova, which opens its
// menu beside the panel rather than over it.
TEST_F(XfcePanel, aLeftClickOpensTheMenuBesideThePanelNotOverIt) {
    startPanel();
    restova = std::make_unique<RestovaProcess>(forwardedLog());
    ASSERT_TRUE(restova->started());
    std::optional<QRect> icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = iconArea(QStringLiteral("xfce-left-panel"))).has_value(); }, 30000));
    std::optional<Window> menu;
    for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
        icon = iconArea(QStringLiteral("xfce-left-panel")).value_or(*icon);
        leftClick(icon->center());
        waitUntil([&] { return (menu = openMenu(restova->pid())).has_value(); }, 6000);
    }
    ASSERT_TRUE(menu.has_value()) << "no menu after left clicks";
    QTest::qWait(300);
    screenshot(QStringLiteral("xfce-left-click"));
    const auto bar = panelWindow();
    ASSERT_TRUE(bar.has_value());
    EXPECT_FALSE(menu->frame.intersects(bar->frame))
        << "menu " << menu->frame.x() << "," << menu->frame.y() << " " << menu->frame.width() << "x"
        << menu->frame.height() << " over the panel " << bar->frame.x() << "," << bar->frame.y() << " "
        << bar->frame.width() << "x" << bar->frame.height();
    key({QStringLiteral("Escape")});
}

TEST_F(XfcePanel, restovaStartedBeforeThePanelGetsItsIconThere) {
    restova = std::make_unique<RestovaProcess>(forwardedLog());
    ASSERT_TRUE(restova->started());
    ASSERT_TRUE(waitUntil([] { return stored().contains(ScheduleKeys::plans); }, 15000));
    startPanel();
    pauseFromThePanelsMenu(QStringLiteral("xfce-late-menu"));
    EXPECT_TRUE(restova->running());
}

} // namespace
