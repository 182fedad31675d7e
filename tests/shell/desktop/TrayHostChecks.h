/*
 * Drives and observes a desktop session through command-line tools: run() starts xdotool,
 * xwininfo, import or busctl, waits for it, and returns its text, which other helpers parse into
 * windows, images and menu trees. On X11 an open menu is recognised by its size among a process's
 * windows and worked with synthetic keys and clicks. Over D-Bus a menu is read as a tree, and its
 * items are clicked by id. These helpers take one snapshot and do not wait for the program to
 * react, so callers that need a change poll them.
 */
#pragma once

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

// What the tray tests share. Each group runs on its own desktop (tests/support/session.sh --x11) inside its
// own session bus: trayer (XEmbed), a watcher of the test's own (StatusNotifierItem at the protocol level)
// or xfce4-panel (a real StatusNotifierItem host).

inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

struct Output {
    int exitCode = -1;
    QString text;
};

// Blocks without running the event loop, so objects this process exports on the bus get no calls
// meanwhile. A tool that outlives the timeout is killed and reported as -1.
inline Output run(const QString &program, const QStringList &arguments, int timeoutMs = 20000) {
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

// The root window is captured, so the frames from windowFrame() index the image directly. RGB32
// ignores alpha, which lets pixels be compared as plain colours.
inline QImage screenshot(const QString &name) {
    const QString path = screenshotPath(name);
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// Distinct colours in a region: a drawn menu has text and edges, an empty region one colour.
inline int colourCount(const QImage &image) {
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

// A field that xwininfo does not print becomes 0, so a window that closed after it was listed gets
// an empty frame and fails size checks such as openMenu()'s.
inline QRect windowFrame(const QString &id) {
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).text;
    auto field = [&](const char *name) {
        const QRegularExpression pattern(QString::fromLatin1(name) + QStringLiteral(":\\s+(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

// Windows of one process, or of every process for pid 0.
inline QList<Window> windowsOf(qint64 pid, bool visibleOnly) {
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
inline std::optional<Window> openMenu(qint64 pid, int minimumHeight = 150) {
    // Of a 300x420 menu and its 280x160 submenu the first is returned, and on equal heights the
    // one listed first stays. A window 1000 pixels wide or more is skipped.
    std::optional<Window> best;
    for (const Window &window : windowsOf(pid, true)) {
        if (window.frame.height() >= minimumHeight && window.frame.width() < 1000 &&
            (!best || window.frame.height() > best->frame.height())) {
            best = window;
        }
    }
    return best;
}

// No window is named, so the keys go to whatever holds the keyboard. The 150 ms delay gives a menu
// time to move its selection between them.
inline void key(const QStringList &keys) {
    run(QStringLiteral("xdotool"),
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")} + keys);
}

inline void leftClick(const QPoint &point) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
}

inline void rightClick(const QPoint &point) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                    QStringLiteral("click"), QStringLiteral("3")});
}

// The program's log goes to the test's own standard error, beside the tray hosts' output.
inline RestovaProcess::Options forwardedLog() {
    return {.channels = QProcess::ForwardedErrorChannel};
}

inline QSettings stored() {
    return QSettings(QSettingsStore::standardPath(), QSettings::IniFormat);
}

// The latest busctl answer, for failure messages.
inline QString lastBusctlOutput;

// busctl wraps an answer as {"type":…,"data":…} and only data is returned. The "--" keeps a later
// argument such as -1 from being read as an option. Text that is not JSON gives an undefined
// value, which toArray() turns into an empty array.
inline QJsonValue busctlJson(const QStringList &arguments) {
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

// A node is [id, properties, children], read recursively. An empty node, as after a failed call,
// gives id 0, no label and no children.
inline MenuItem parseItem(const QJsonArray &node) {
    MenuItem item;
    item.id = node.at(0).toInt();
    const QJsonObject properties = node.at(1).toObject();
    auto property = [&](const char *name) {
        return properties.value(QString::fromLatin1(name)).toObject().value(QStringLiteral("data"));
    };
    item.label = property("label").toString();
    // The protocol leaves out properties at their default, so a missing enabled or visible means
    // true.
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

    // Asks for the root (0), unlimited depth (-1) and an empty list of property names, which means
    // all of them. The reply is [revision, layout], hence index 1.
    MenuItem layout() const {
        const QJsonArray data =
            busctlJson({QStringLiteral("call"), service, QStringLiteral("/MenuBar"),
                        QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"), QStringLiteral("iias"),
                        QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("0")})
                .toArray();
        return parseItem(data.at(1).toArray());
    }
    // Searches depth first and returns the first match: "Stretch" is found under Preview Action
    // before Show or Hide Actions. The pointer leads into root, which must outlive it.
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
    // Exit code 0 tells that the call was answered, not that the command has taken effect; callers
    // wait for the effect themselves.
    bool click(int id) const {
        return run(QStringLiteral("busctl"),
                   {QStringLiteral("--user"), QStringLiteral("call"), service, QStringLiteral("/MenuBar"),
                    QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"), QStringLiteral("isvu"),
                    QString::number(id), QStringLiteral("clicked"), QStringLiteral("s"), QString(),
                    QStringLiteral("0")})
                   .exitCode == 0;
    }
    // Reads the layout afresh for the current id, and keeps it in a local because item points into
    // it.
    bool clickLabel(const QString &label) const {
        const MenuItem root = layout();
        const MenuItem *item = find(root, label);
        return item && click(item->id);
    }

    QString service;
};

// Covers one level only; separators become "---" so that an expected list shows the grouping too.
inline QStringList labels(const QList<MenuItem> &items) {
    QStringList result;
    for (const MenuItem &item : items) {
        if (item.visible) {
            result << (item.separator ? QStringLiteral("---") : item.label);
        }
    }
    return result;
}
