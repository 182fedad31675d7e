#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

// A Unix socket in the user's runtime folder through which a later start of the program hands its
// launch switches to the running one, for sessions without a D-Bus session bus. A lock file beside
// it decides which process listens; peers of another user are refused on both ends.
class InstanceSocket : public QObject {
    Q_OBJECT
public:
    enum class Claim { listening, handedOver, noAnswer, unavailable };

    // folder must be the user's runtime folder (owned by the user, no access for others).
    InstanceSocket(QString folder, QString name);
    ~InstanceSocket() override;

    // Listens when no other process holds the lock; otherwise sends arguments to the process that does.
    Claim claim(const QStringList &arguments, int timeoutMilliseconds = 5000);
    // Why the last claim came out unavailable.
    QString errorText() const { return error; }
    // Stops listening and gives up the lock, so that another process can claim it.
    void release();

    QString socketPath() const { return folder + QLatin1Char('/') + name + QStringLiteral(".socket"); }
    QString lockPath() const { return folder + QLatin1Char('/') + name + QStringLiteral(".lock"); }

    // Called on the listening side for every hand-over.
    std::function<void(const QStringList &)> onArguments;

    // The wire form: a 4-byte little-endian length, then each argument in UTF-8 ending in a zero byte.
    static QByteArray encode(const QStringList &arguments);
    // nullopt while incomplete; an empty optional list for malformed data is reported through *malformed.
    static std::optional<QStringList> decode(const QByteArray &data, bool *malformed);
    static constexpr int maximumMessageBytes = 64 * 1024;

private:
    struct Connection;
    bool listen();
    bool sendTo(const QStringList &arguments, int timeoutMilliseconds, bool *refused);
    void accept();
    void readFrom(int descriptor);
    void drop(int descriptor);

    QString folder;
    QString name;
    QString error;
    int lockDescriptor = -1;
    int listenDescriptor = -1;
    std::unique_ptr<QSocketNotifier> listenNotifier;
    std::map<int, std::unique_ptr<Connection>> connections;
};

// The folder for the socket: $XDG_RUNTIME_DIR, or Qt's private fallback; nullopt (with a reason)
// unless it belongs to this user and no one else may enter it.
std::optional<QString> privateRuntimeFolder(QString *reason);
