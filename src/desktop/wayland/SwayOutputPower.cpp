/*
 * Asks sway over its Unix socket whether all active outputs are switched off. open() sends one
 * query as a probe and hands out an object only if the answer can be read; poll() repeats the
 * query and signals when the value changes. Both go through ask(), which keeps one connection in
 * descriptor and closes it on a failure, so the next call connects afresh.
 */
#include "desktop/wayland/SwayOutputPower.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr quint32 getOutputs = 3;
const QByteArray magic = QByteArrayLiteral("i3-ipc");
// sway answers at once; a compositor that does not is not waited for on the GUI thread.
constexpr int waitMilliseconds = 250;
// Checked before the payload is allocated, so a wrong length field cannot ask for more than 1 MiB.
constexpr int largestAnswer = 1 << 20;

} // namespace

std::unique_ptr<SwayOutputPower> SwayOutputPower::open(const QString &socketPath, QObject *parent) {
    const QString path = socketPath.isEmpty() ? qEnvironmentVariable("SWAYSOCK") : socketPath;
    if (path.isEmpty()) {
        return nullptr;
    }
    std::unique_ptr<SwayOutputPower> source(new SwayOutputPower(path, parent));
    const std::optional<QByteArray> answer = source->ask(getOutputs);
    if (!answer || !everyOutputOff(*answer)) {
        return nullptr;
    }
    source->off = *everyOutputOff(*answer);
    return source;
}

SwayOutputPower::SwayOutputPower(const QString &socketPath, QObject *parent)
    : PresenceSource(parent), path(socketPath) {}

SwayOutputPower::~SwayOutputPower() {
    disconnect();
}

void SwayOutputPower::disconnect() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

std::optional<QByteArray> SwayOutputPower::ask(quint32 type) {
    if (descriptor < 0) {
        const QByteArray file = path.toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Equality is refused too, which leaves room for the terminating zero: with a 108-byte
        // sun_path the longest path is 107 bytes.
        if (file.size() >= qsizetype(sizeof address.sun_path)) {
            return std::nullopt;
        }
        std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
        descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0 || ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            disconnect();
            return std::nullopt;
        }
    }
    // Every step waits at most a moment: nothing here may hold the GUI thread on a compositor that hangs.
    const auto ready = [this](short events) {
        pollfd entry{descriptor, events, 0};
        int result = 0;
        do {
            result = ::poll(&entry, 1, waitMilliseconds);
        } while (result < 0 && errno == EINTR);
        return result == 1 && (entry.revents & events);
    };
    const auto transfer = [&](char *data, qsizetype count, bool sending) {
        // A stream socket may move fewer bytes than asked, so this loops until count is reached.
        // Zero bytes received means the peer closed; an interrupted call adds nothing and is
        // retried; an empty payload succeeds without waiting.
        for (qsizetype done = 0; done < count;) {
            if (!ready(sending ? POLLOUT : POLLIN)) {
                return false;
            }
            const ssize_t moved = sending ? ::send(descriptor, data + done, size_t(count - done), MSG_NOSIGNAL)
                                          : ::recv(descriptor, data + done, size_t(count - done), 0);
            if (moved <= 0 && !(moved < 0 && errno == EINTR)) {
                return false;
            }
            done += std::max<ssize_t>(moved, 0);
        }
        return true;
    };
    // A message starts with 14 bytes: 6 of magic, 4 of payload length at offset 6 and 4 of type at
    // offset 10. This request has no payload, so its length is 0.
    QByteArray request = magic;
    request.append(8, '\0');
    qToLittleEndian<quint32>(0, request.data() + 6);
    qToLittleEndian<quint32>(type, request.data() + 10);
    QByteArray header(14, '\0');
    if (!transfer(request.data(), request.size(), true) || !transfer(header.data(), header.size(), false)) {
        // The connection is given up after a timeout as well, because a late answer would
        // otherwise be read as the reply to the next request.
        disconnect();
        return std::nullopt;
    }
    const quint32 length = qFromLittleEndian<quint32>(header.constData() + 6);
    const quint32 answered = qFromLittleEndian<quint32>(header.constData() + 10);
    if (!header.startsWith(magic) || answered != type || length > quint32(largestAnswer)) {
        disconnect();
        return std::nullopt;
    }
    QByteArray payload(qsizetype(length), '\0');
    if (!transfer(payload.data(), payload.size(), false)) {
        disconnect();
        return std::nullopt;
    }
    return payload;
}

void SwayOutputPower::poll() {
    const std::optional<QByteArray> answer = ask(getOutputs);
    // A compositor that stopped answering no longer says the outputs are off.
    const bool value = answer && everyOutputOff(*answer).value_or(false);
    if (value != off) {
        off = value;
        Q_EMIT changed();
    }
}

// Inactive outputs are skipped, and one active output that is on, or has no readable power state,
// settles it as false. One active output with power false beside an inactive one gives true; an
// empty list, or only inactive outputs, gives false.
std::optional<bool> SwayOutputPower::everyOutputOff(const QByteArray &answer) {
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isArray()) {
        return std::nullopt;
    }
    int active = 0;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject output = value.toObject();
        if (!output.value(QStringLiteral("active")).toBool()) {
            continue;
        }
        ++active;
        const QJsonValue power = output.contains(QStringLiteral("power")) ? output.value(QStringLiteral("power"))
                                                                          : output.value(QStringLiteral("dpms"));
        if (!power.isBool() || power.toBool()) {
            return false;
        }
    }
    return active > 0;
}
