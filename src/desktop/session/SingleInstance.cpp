/*
 * Decides whether this process becomes the running instance or passes its arguments to one that
 * already runs. claim picks the session bus when it is connected and the runtime folder's socket
 * otherwise; it does not fall back to the socket when a bus claim fails. On either channel,
 * arguments from later starts reach onArguments, and release gives up what was claimed.
 */
#include "desktop/session/SingleInstance.h"

#include "desktop/session/InstanceSocket.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

constexpr int answerTimeoutMilliseconds = 5000;
const QString interfaceName = QStringLiteral("io.velmora.Restova");

// The object a later start calls: io.velmora.Restova.HandleLaunchArguments(as).
class LaunchArgumentsAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.velmora.Restova")
public:
    // The owner is also the QObject parent, so the adaptor is deleted with it and the reference
    // stays valid.
    explicit LaunchArgumentsAdaptor(SingleInstance &owner) : QObject(&owner), owner(owner) {}

public Q_SLOTS:
    Q_SCRIPTABLE void HandleLaunchArguments(const QStringList &arguments) {
        // The handler is looked up at call time, so it may be set after the claim; without one the
        // call still succeeds and the arguments are dropped.
        if (owner.onArguments) {
            owner.onArguments(arguments);
        }
    }

private:
    SingleInstance &owner;
};

} // namespace

SingleInstance::SingleInstance() = default;

// Defined here because destroying the unique_ptr needs the complete InstanceSocket type, which the
// header only declares.
SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::claim(const QStringList &arguments) {
    if (QDBusConnection::sessionBus().isConnected()) {
        usedChannel = QStringLiteral("D-Bus");
        return claimBus(arguments);
    }
    usedChannel = QStringLiteral("socket");
    return claimSocket(arguments);
}

SingleInstance::Outcome SingleInstance::claimBus(const QStringList &arguments) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QLatin1String(serviceName);
    const QString path = QLatin1String(objectPath);
    // The object is exported before the name is requested, so a later start that finds the name
    // taken also finds something to call. The check keeps a repeated claim from registering a
    // second adaptor.
    if (!bus.objectRegisteredAt(path)) {
        bus.registerObject(path, new LaunchArgumentsAdaptor(*this), QDBusConnection::ExportScriptableSlots);
    }
    // The owner may quit between our request and our call; then the name is free for another try.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Without queueing, a taken name gives an immediate answer instead of a place in line.
        const auto registered = bus.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                                                 QDBusConnectionInterface::DontAllowReplacement);
        if (!registered.isValid()) {
            error = registered.error().message();
            return Outcome::unavailable;
        }
        if (registered.value() == QDBusConnectionInterface::ServiceRegistered) {
            ownsBusName = true;
            return Outcome::primary;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interfaceName,
                                                           QStringLiteral("HandleLaunchArguments"));
        call << arguments;
        const QDBusMessage reply = bus.call(call, QDBus::Block, answerTimeoutMilliseconds);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return Outcome::handedOver;
        }
        error = reply.errorMessage();
        // ServiceUnknown means the owner left after the name request failed, so the loop tries to
        // take the name itself. Other errors, such as a timeout, come from an owner that may still
        // exist, and retrying could hand the arguments over twice.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) {
            return Outcome::noAnswer;
        }
    }
    return Outcome::noAnswer;
}

SingleInstance::Outcome SingleInstance::claimSocket(const QStringList &arguments) {
    QString reason;
    const auto folder = privateRuntimeFolder(&reason);
    if (!folder) {
        error = reason;
        return Outcome::unavailable;
    }
    socket = std::make_unique<InstanceSocket>(*folder, QLatin1String(serviceName));
    // Forwards through this object's own handler, so that one can be set or replaced after the
    // claim.
    socket->onArguments = [this](const QStringList &handed) {
        if (onArguments) {
            onArguments(handed);
        }
    };
    const InstanceSocket::Claim claimed = socket->claim(arguments, answerTimeoutMilliseconds);
    if (claimed == InstanceSocket::Claim::listening) {
        return Outcome::primary;
    }
    // The text must be copied before the reset destroys the socket that holds it. Only a listening
    // process keeps the socket.
    error = socket->errorText();
    socket.reset();
    switch (claimed) {
    case InstanceSocket::Claim::handedOver:
        return Outcome::handedOver;
    case InstanceSocket::Claim::noAnswer:
        return Outcome::noAnswer;
    default:
        return Outcome::unavailable;
    }
}

void SingleInstance::release() {
    if (ownsBusName) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QLatin1String(objectPath));
        bus.interface()->unregisterService(QLatin1String(serviceName));
        ownsBusName = false;
    }
    if (socket) {
        socket->release();
    }
}

#include "SingleInstance.moc"
