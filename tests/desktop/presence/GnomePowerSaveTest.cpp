// GNOME's displays switched off: Mutter's PowerSaveMode, set as gnome-settings-daemon sets it.
#include "desktop/session/MutterPowerSaveMode.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <iterator>

namespace {

const QString displayConfigPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");

bool outputsOff(const PresenceSource &source) {
    PresenceState state;
    source.contribute(state);
    return state.outputsOff;
}

// org.freedesktop.DBus.Properties.Set, as gnome-settings-daemon's power plugin does it.
void setPowerSaveMode(int mode) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(MutterPowerSaveMode::service, displayConfigPath,
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call << MutterPowerSaveMode::service << QStringLiteral("PowerSaveMode") << QVariant::fromValue(QDBusVariant(mode));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// The session's later tests need the displays on.
struct DisplaysOnAtTheEnd {
    ~DisplaysOnAtTheEnd() { setPowerSaveMode(0); }
};

struct ModeCase {
    int mode;
    bool off;
};

TEST(GnomePresence, powerSaveModeIsReadWhenMadeAndFollowed) {
    DisplaysOnAtTheEnd restore;
    setPowerSaveMode(3);
    MutterPowerSaveMode source(QDBusConnection::sessionBus());
    int changes = 0;
    QObject::connect(&source, &PresenceSource::changed, [&changes] { ++changes; });
    EXPECT_TRUE(waitUntil([&] { return outputsOff(source); }, 3000, 10)) << "read when made";

    // Each step changes the answer, so each wait shows the announcement was followed.
    const ModeCase steps[] = {{0, false}, {3, true}, {0, false}, {1, true}, {-1, false}, {2, true}, {0, false}};
    for (const ModeCase &step : steps) {
        SCOPED_TRACE(step.mode);
        setPowerSaveMode(step.mode);
        EXPECT_TRUE(waitUntil([&] { return outputsOff(source) == step.off; }, 3000, 10));
    }
    EXPECT_EQ(changes, 1 + int(std::size(steps)));
}

// A compositor leaving the bus (gnome-shell crashing or restarting) and a new one taking its name: a shell
// cannot be restarted under the GNOME suite's other tests, so this one stands in for it on a bus of its own.
class DisplayConfig : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.DisplayConfig")
    Q_PROPERTY(int PowerSaveMode READ powerSaveMode)
public:
    explicit DisplayConfig(int mode) : mode(mode) {}
    int powerSaveMode() const { return mode; }
    // Changes the mode and says only that it changed, leaving the value to be asked for.
    void invalidate(const QDBusConnection &bus, int value) {
        mode = value;
        QDBusMessage signal = QDBusMessage::createSignal(
            displayConfigPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        signal << MutterPowerSaveMode::service << QVariantMap() << QStringList{QStringLiteral("PowerSaveMode")};
        bus.send(signal);
    }

private:
    int mode;
};

// Takes the name on a connection of its own, as a compositor would, until the connection ends.
bool takeTheName(const QString &connectionName, DisplayConfig &service) {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    return bus.registerObject(displayConfigPath, &service, QDBusConnection::ExportAllProperties) &&
           bus.registerService(MutterPowerSaveMode::service);
}

TEST(BarePresence, aLeavingCompositorTakesItsOffWithItAndUnannouncedModesAreAsked) {
    DisplayConfig first(3);
    ASSERT_TRUE(takeTheName(QStringLiteral("displayconfig1"), first));
    MutterPowerSaveMode source(QDBusConnection::sessionBus());
    EXPECT_TRUE(waitUntil([&] { return outputsOff(source); }, 3000, 10));

    QDBusConnection::disconnectFromBus(QStringLiteral("displayconfig1"));
    EXPECT_TRUE(waitUntil([&] { return !outputsOff(source); }, 3000, 10)) << "gone, and its off with it";

    DisplayConfig next(2);
    ASSERT_TRUE(takeTheName(QStringLiteral("displayconfig2"), next));
    EXPECT_TRUE(waitUntil([&] { return outputsOff(source); }, 3000, 10)) << "the new owner is asked, unannounced";
    next.invalidate(QDBusConnection(QStringLiteral("displayconfig2")), 0);
    EXPECT_TRUE(waitUntil([&] { return !outputsOff(source); }, 3000, 10)) << "an invalidated mode is asked for";
    QDBusConnection::disconnectFromBus(QStringLiteral("displayconfig2"));
}

} // namespace

#include "GnomePowerSaveTest.moc"
