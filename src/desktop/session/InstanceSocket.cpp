/*
 * Makes one process the running instance and lets later launches hand it their arguments. In
 * claim, the process that gets an exclusive file lock listens on a Unix socket; the others send
 * their arguments there and wait for a one-byte answer. On the listening side, accept admits
 * connections of the same user, readFrom gathers bytes until decode finds a whole message, and the
 * arguments then go to onArguments. Listening and reading are driven by socket notifiers, so the
 * owner needs a running event loop. Cleanup goes through release, which gives up the lock last.
 */
#include "desktop/session/InstanceSocket.h"

#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Used both as the listen backlog and as the limit on connections open at once.
constexpr int maximumConnections = 8;
constexpr int connectionTimeoutMilliseconds = 5000;
constexpr char acknowledgement = 'A';

QString systemError(int number) { return QString::fromLocal8Bit(std::strerror(number)); }

// Fails when the encoded path leaves no room for the terminating null. On Linux sun_path has 108
// bytes, so 107 bytes fit and 108 do not.
bool fillAddress(const QString &path, sockaddr_un &address) {
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(sizeof address.sun_path)) {
        return false;
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// Asks the kernel who is at the other end, so the answer does not depend on anything the peer
// sends.
std::optional<uid_t> peerUser(int descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

// Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. Zero must not
// be passed, since the socket options take it as no limit.
void setTimeouts(int descriptor, int milliseconds) {
    timeval limit{};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return; without it, SIGPIPE would end the process. An expired send timeout also ends here
// as false.
bool writeAll(int descriptor, const QByteArray &data) {
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t count = ::send(descriptor, data.constData() + written, size_t(data.size() - written), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += count;
    }
    return true;
}

} // namespace

// State of one accepted connection. It does not own the descriptor: drop closes that after this
// object is gone, so the notifier is already off when the number becomes free for reuse.
struct InstanceSocket::Connection {
    explicit Connection(int descriptor) : notifier(new QSocketNotifier(descriptor, QSocketNotifier::Read)) {}
    ~Connection() {
        // The notifier may be the sender of the signal being handled.
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    QSocketNotifier *notifier;
    QTimer timeout;
    QByteArray received;
};

// Returns the folder only if it belongs to this user and gives group and others no permission at
// all: mode 0700 passes, 0750 leaves 050 under the mask and is refused. On failure reason is
// written without a check, so it must not be null.
std::optional<QString> privateRuntimeFolder(QString *reason) {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    struct stat status {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &status) != 0) {
        *reason = QStringLiteral("no runtime folder");
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
        *reason = folder + QStringLiteral(" is not a folder of this user's alone");
        return std::nullopt;
    }
    return folder;
}

InstanceSocket::InstanceSocket(QString runtimeFolder, QString socketName)
    : folder(std::move(runtimeFolder)), name(std::move(socketName)) {}

InstanceSocket::~InstanceSocket() { release(); }

// Each argument ends in a null byte, and the body length goes in front as four little-endian
// bytes. The arguments "a" and "bc" give a body of 5 bytes and a message of 9. An empty argument
// is a lone null byte, so it survives the trip, and an empty list is just a length of 0.
QByteArray InstanceSocket::encode(const QStringList &arguments) {
    QByteArray body;
    for (const QString &argument : arguments) {
        body += argument.toUtf8();
        body += '\0';
    }
    QByteArray message(4, '\0');
    qToLittleEndian<quint32>(quint32(body.size()), message.data());
    return message + body;
}

// Nothing has two meanings, told apart by malformed: false means more bytes are needed, true means
// that no further bytes can make the message valid.
std::optional<QStringList> InstanceSocket::decode(const QByteArray &data, bool *malformed) {
    *malformed = false;
    if (data.size() < 4) {
        return std::nullopt;
    }
    const quint32 length = qFromLittleEndian<quint32>(data.constData());
    // The length is checked against the limit first, so 4 + length cannot wrap around in 32 bits.
    // Bytes beyond the announced length are an error, as a connection carries a single message.
    if (length > quint32(maximumMessageBytes) || data.size() > qsizetype(4 + length)) {
        *malformed = true;
        return std::nullopt;
    }
    if (data.size() < qsizetype(4 + length)) {
        return std::nullopt;
    }
    const QByteArray body = data.mid(4);
    // The loop below relies on this final null: with it, every indexOf finds an end and start
    // always moves forward.
    if (!body.isEmpty() && !body.endsWith('\0')) {
        *malformed = true;
        return std::nullopt;
    }
    QStringList arguments;
    qsizetype start = 0;
    while (start < body.size()) {
        const qsizetype end = body.indexOf('\0', start);
        arguments << QString::fromUtf8(body.constData() + start, end - start);
        start = end + 1;
    }
    return arguments;
}

// Tries in turn to take the lock and to reach its holder until one works, the peer is refused or
// the time is up. Retrying the lock as well lets this process take over if the holder ends
// meanwhile.
InstanceSocket::Claim InstanceSocket::claim(const QStringList &arguments, int timeoutMilliseconds) {
    // A second claim must drop its own lock first: flock treats a newly opened descriptor as a
    // rival even within one process.
    release();
    error.clear();
    // Close-on-exec keeps child processes from inheriting the descriptor and with it the lock. The
    // lock file itself is never deleted, since processes locking an old and a new file of the same
    // name would both succeed.
    lockDescriptor = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockDescriptor < 0) {
        error = lockPath() + QStringLiteral(": ") + systemError(errno);
        return Claim::unavailable;
    }
    QDeadlineTimer deadline(timeoutMilliseconds);
    while (true) {
        if (flock(lockDescriptor, LOCK_EX | LOCK_NB) == 0) {
            if (listen()) {
                return Claim::listening;
            }
            release();
            return Claim::unavailable;
        }
        bool refused = false;
        // When the deadline has passed, remainingTime is 0, which would mean an unlimited wait;
        // the minimum of 1 ms prevents that.
        if (sendTo(arguments, int(std::max<qint64>(1, deadline.remainingTime())), &refused)) {
            ::close(lockDescriptor);
            lockDescriptor = -1;
            return Claim::handedOver;
        }
        if (refused || deadline.hasExpired()) {
            ::close(lockDescriptor);
            lockDescriptor = -1;
            // sendTo has already stored the reason for a refusal, so error is left alone here.
            if (refused) {
                return Claim::unavailable;
            }
            error = QStringLiteral("the running instance did not answer on ") + socketPath();
            return Claim::noAnswer;
        }
        // The lock holder is starting and not listening yet.
        QThread::msleep(50);
    }
}

// False with refused unset means that another attempt may work, for example when nobody is
// listening yet. With refused set, waiting would not help and claim stops.
bool InstanceSocket::sendTo(const QStringList &arguments, int timeoutMilliseconds, bool *refused) {
    sockaddr_un address{};
    if (!fillAddress(socketPath(), address)) {
        *refused = true;
        error = socketPath() + QStringLiteral(": path too long");
        return false;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return false;
    }
    bool sent = false;
    if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        // The listener's user is checked before the arguments are written, so they are not sent to
        // another user's process.
        const auto user = peerUser(descriptor);
        if (!user || *user != geteuid()) {
            *refused = true;
            error = socketPath() + QStringLiteral(" belongs to another user");
        } else {
            setTimeouts(descriptor, timeoutMilliseconds);
            char answer = 0;
            sent = writeAll(descriptor, encode(arguments)) && ::recv(descriptor, &answer, 1, 0) == 1 &&
                   answer == acknowledgement;
        }
    }
    ::close(descriptor);
    return sent;
}

// Must be called with the lock held. On failure an opened descriptor stays in listenDescriptor,
// and claim calls release to close it.
bool InstanceSocket::listen() {
    sockaddr_un address{};
    if (!fillAddress(socketPath(), address)) {
        error = socketPath() + QStringLiteral(": path too long");
        return false;
    }
    // Holding the lock makes any socket file left here a stale one from a process that has ended.
    ::unlink(address.sun_path);
    listenDescriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The mode is narrowed before listen, because clients cannot connect until then.
    if (listenDescriptor < 0 ||
        ::bind(listenDescriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0600) != 0 || ::listen(listenDescriptor, maximumConnections) != 0) {
        error = socketPath() + QStringLiteral(": ") + systemError(errno);
        return false;
    }
    listenNotifier = std::make_unique<QSocketNotifier>(listenDescriptor, QSocketNotifier::Read);
    connect(listenNotifier.get(), &QSocketNotifier::activated, this, &InstanceSocket::accept);
    return true;
}

void InstanceSocket::accept() {
    while (true) {
        // The listening socket does not block, so the loop takes all waiting connections and ends
        // when accept4 has none left.
        const int descriptor = ::accept4(listenDescriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            return;
        }
        const auto user = peerUser(descriptor);
        if (!user || *user != geteuid()) {
            logLine(QStringLiteral("Restova refused launch switches from user ") +
                    (user ? QString::number(*user) : QStringLiteral("(unknown)")));
            ::close(descriptor);
            continue;
        }
        // The surplus client sees its connection closed without an answer and, in claim, tries
        // again until its deadline.
        if (connections.size() >= size_t(maximumConnections)) {
            ::close(descriptor);
            continue;
        }
        auto connection = std::make_unique<Connection>(descriptor);
        connect(connection->notifier, &QSocketNotifier::activated, this, [this, descriptor] { readFrom(descriptor); });
        connection->timeout.setSingleShot(true);
        connect(&connection->timeout, &QTimer::timeout, this, [this, descriptor] { drop(descriptor); });
        // Not restarted when data arrives, so a client has 5 seconds for its whole message and
        // cannot hold a slot by sending slowly.
        connection->timeout.start(connectionTimeoutMilliseconds);
        connections.emplace(descriptor, std::move(connection));
    }
}

void InstanceSocket::readFrom(int descriptor) {
    const auto found = connections.find(descriptor);
    if (found == connections.end()) {
        return;
    }
    QByteArray &received = found->second->received;
    char buffer[4096];
    bool closed = false;
    while (true) {
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count > 0) {
            received.append(buffer, count);
            // Stops a sender that never pauses. decode reports such an excess as malformed,
            // because either the announced length is over the limit or there are more bytes than
            // announced.
            if (received.size() > 4 + maximumMessageBytes) {
                break;
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN only means that nothing more is there for now, and the connection stays open for
        // the rest.
        closed = count == 0 || errno != EAGAIN;
        break;
    }
    bool malformed = false;
    const auto arguments = decode(received, &malformed);
    // decode runs before closed is looked at, so a complete message counts even if the sender has
    // already hung up.
    if (!arguments) {
        if (malformed || closed) {
            drop(descriptor);
        }
        return;
    }
    ::send(descriptor, &acknowledgement, 1, MSG_NOSIGNAL);
    // This destroys the buffer that received refers to; the decoded arguments are copies.
    // Answering and dropping come before the handler, so the sender does not wait for its work.
    drop(descriptor);
    if (onArguments) {
        onArguments(*arguments);
    }
}

void InstanceSocket::drop(int descriptor) {
    // Only a descriptor still in the table is closed, so a second drop cannot close a number that
    // has since been reused.
    if (connections.erase(descriptor) != 0) {
        ::close(descriptor);
    }
}

// The socket file is removed while the lock is still held. With the lock given up first, a new
// instance could already be listening and its socket file would be deleted. Calling this with
// nothing open does nothing.
void InstanceSocket::release() {
    while (!connections.empty()) {
        drop(connections.begin()->first);
    }
    if (listenDescriptor >= 0) {
        // The notifier goes before the descriptor it watches is closed.
        listenNotifier.reset();
        ::close(listenDescriptor);
        listenDescriptor = -1;
        ::unlink(QFile::encodeName(socketPath()).constData());
    }
    if (lockDescriptor >= 0) {
        ::close(lockDescriptor);
        lockDescriptor = -1;
    }
}
