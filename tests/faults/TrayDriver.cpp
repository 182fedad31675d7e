/*
 * Drives a running program from outside through its exported tray menu. The menu is read by
 * running busctl, whose JSON reply becomes a tree of MenuItem values; waitForItem repeats that
 * reading until a label turns up, and the id of the item it returns is what click sends back over
 * the session bus. The other helpers prepare the program's environment, answer its windows with
 * xdotool and end it. Nothing is kept between calls, so an id is as old as the layout it came
 * from.
 */
#include "faults/TrayDriver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

// The check comes last, so even pump(0) handles events once; the short sleep keeps the loop from
// using a whole core.
void pump(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    } while (!deadline.hasExpired());
}

namespace {

// A node is the array [id, properties, children]. Property values and children arrive as variants,
// which busctl wraps in an object, hence the step through "data" for both.
MenuItem parseItem(const QJsonArray &node) {
    MenuItem item;
    item.id = node.at(0).toInt();
    const QJsonObject properties = node.at(1).toObject();
    auto property = [&](const char *name) {
        return properties.value(QString::fromLatin1(name)).toObject().value(QStringLiteral("data"));
    };
    item.label = property("label").toString().remove(QLatin1Char('_'));
    // An absent property stands for its default: enabled, and -1 for an item that cannot be
    // toggled.
    item.enabled = property("enabled").isUndefined() || property("enabled").toBool();
    item.toggleState = property("toggle-state").isUndefined() ? -1 : property("toggle-state").toInt();
    for (const QJsonValue &child : node.at(2).toArray()) {
        item.children << parseItem(child.toObject().value(QStringLiteral("data")).toArray());
    }
    return item;
}

} // namespace

std::optional<MenuItem> menuLayout(const QString &service) {
    QProcess busctl;
    // The "--" keeps busctl from reading -1 as an option. The arguments ask for parent 0, all
    // levels (-1) and an empty list of property names, which means all properties.
    busctl.start(QStringLiteral("busctl"), {"--user", "--json=short", "--", "call", service, "/MenuBar",
                                             "com.canonical.dbusmenu", "GetLayout", "iias", "0", "-1", "0"});
    if (!busctl.waitForFinished(30000) || busctl.exitCode() != 0) {
        busctl.kill();
        busctl.waitForFinished(5000);
        return std::nullopt;
    }
    const QJsonArray data =
        QJsonDocument::fromJson(busctl.readAllStandardOutput()).object().value(QStringLiteral("data")).toArray();
    // The reply holds a revision number and then the layout; output that is not JSON gives an
    // empty array and ends here too.
    if (data.size() < 2) {
        return std::nullopt;
    }
    return parseItem(data.at(1).toArray());
}

// Searches depth first and never tests root itself. The result points into root, which has to
// outlive it.
const MenuItem *findItem(const MenuItem &root, const QString &label) {
    for (const MenuItem &child : root.children) {
        if (child.label == label) {
            return &child;
        }
        if (const MenuItem *found = findItem(child, label)) {
            return found;
        }
    }
    return nullptr;
}

void click(const QString &service, int id) {
    QDBusMessage event = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                        QStringLiteral("com.canonical.dbusmenu"),
                                                        QStringLiteral("Event"));
    event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
    QDBusConnection::sessionBus().send(event);
}

std::optional<MenuItem> waitForItem(const QString &service, const QString &label, int timeoutMs,
                                    const QString &within) {
    std::optional<MenuItem> found;
    waitUntil(
        [&] {
            const std::optional<MenuItem> menu = menuLayout(service);
            // A missing `within` item leaves parent null, so the poll goes on instead of searching
            // the whole menu.
            const MenuItem *parent = menu && !within.isEmpty() ? findItem(*menu, within) : (menu ? &*menu : nullptr);
            const MenuItem *item = parent ? findItem(*parent, label) : nullptr;
            if (item) {
                // Copied because the item lives in menu, which ends with this poll.
                found = *item;
            }
            return item != nullptr;
        },
        timeoutMs);
    return found;
}

void stopProgram(QProcess &program) {
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

void answerAlertsWithReturn() {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "restova"});
    search.waitForFinished(10000);
    for (const QByteArray &id : search.readAllStandardOutput().split('\n')) {
        // The output ends in a newline, so the split leaves an empty last piece.
        if (id.trimmed().isEmpty()) {
            continue;
        }
        QProcess key;
        key.start(QStringLiteral("xdotool"), {"windowactivate", "--sync", QString::fromLatin1(id.trimmed()), "key", "Return"});
        key.waitForFinished(10000);
    }
}

QProcessEnvironment restovaEnvironment(const QString &home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QDir().mkpath(home + QStringLiteral("/run"));
    // A runtime folder has to be open to its owner alone.
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}
