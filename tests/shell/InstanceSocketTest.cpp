#include "desktop/session/InstanceSocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using Claim = InstanceSocket::Claim;
const QString name = QStringLiteral("io.velmora.Restova");

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray data;
    for (int value : values) {
        data += char(value);
    }
    return data;
}

// ---------------------------------------------------------------------------------------------
// The wire form.

struct WireCase {
    const char *name;
    QByteArray data;
    bool complete;
    bool malformed;
    QStringList arguments;
};

class InstanceWireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(InstanceWireTest, decodesWholeMessagesOnly) {
    const WireCase &c = GetParam();
    bool malformed = false;
    const auto decoded = InstanceSocket::decode(c.data, &malformed);
    EXPECT_EQ(decoded.has_value(), c.complete);
    EXPECT_EQ(malformed, c.malformed);
    if (decoded) {
        EXPECT_EQ(*decoded, c.arguments);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceWireTest,
    ::testing::Values(
        WireCase{"twoArguments", InstanceSocket::encode({"--preview-water", QStringLiteral("d\u00e9j\u00e0")}), true,
                 false, {"--preview-water", QStringLiteral("d\u00e9j\u00e0")}},
        WireCase{"noArguments", InstanceSocket::encode({}), true, false, {}},
        WireCase{"emptyArgumentKept", InstanceSocket::encode({"", "--smoke"}), true, false, {"", "--smoke"}},
        WireCase{"lengthOnlyHalfThere", bytes({5, 0}), false, false, {}},
        WireCase{"bodyNotYetThere", InstanceSocket::encode({"--smoke"}).chopped(2), false, false, {}},
        WireCase{"bodyWithoutTerminator", bytes({2, 0, 0, 0, 'a', 'b'}), false, true, {}},
        WireCase{"bytesBeyondTheMessage", InstanceSocket::encode({"a"}) + "x", false, true, {}},
        WireCase{"lengthOverTheLimit", bytes({1, 0, 1, 0}), false, true, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Two processes' worth of sockets in one folder; the later claim runs on a thread of its own.

class InstanceSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Claims from another thread while this one serves the listener's events.
    Claim claimElsewhere(const QStringList &arguments, int timeoutMilliseconds = 5000) {
        std::atomic<int> result{-1};
        std::thread later([&] {
            InstanceSocket socket(folder.path(), name);
            result = int(socket.claim(arguments, timeoutMilliseconds));
        });
        QDeadlineTimer deadline(timeoutMilliseconds + 5000);
        while (result == -1 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        later.join();
        return Claim(result.load());
    }

    QTemporaryDir folder;
};

TEST_F(InstanceSocketTest, laterClaimHandsItsArgumentsToTheListener) {
    InstanceSocket first(folder.path(), name);
    QList<QStringList> received;
    first.onArguments = [&received](const QStringList &arguments) { received << arguments; };
    ASSERT_EQ(first.claim({}), Claim::listening) << first.errorText().toStdString();
    EXPECT_EQ(QFile::permissions(first.socketPath()) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);

    EXPECT_EQ(claimElsewhere({"--preview-water"}), Claim::handedOver);
    EXPECT_EQ(claimElsewhere({}), Claim::handedOver);
    EXPECT_EQ(received, (QList<QStringList>{{"--preview-water"}, {}}));
}

TEST_F(InstanceSocketTest, malformedSendersAreDroppedAndTheListenerKeepsServing) {
    InstanceSocket first(folder.path(), name);
    QList<QStringList> received;
    first.onArguments = [&received](const QStringList &arguments) { received << arguments; };
    ASSERT_EQ(first.claim({}), Claim::listening);

    const int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(first.socketPath());
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::connect(raw, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    const QByteArray hostile = bytes({0xff, 0xff, 0xff, 0xff}) + QByteArray(64, 'x');
    ASSERT_EQ(::write(raw, hostile.constData(), size_t(hostile.size())), hostile.size());
    char answer = 0;
    QDeadlineTimer deadline(5000);
    ssize_t got = -1;
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        got = ::recv(raw, &answer, 1, MSG_DONTWAIT);
        if (got >= 0) {
            break;
        }
    }
    ::close(raw);
    EXPECT_EQ(got, 0) << "the listener should close the connection without an answer";
    EXPECT_TRUE(received.isEmpty());

    EXPECT_EQ(claimElsewhere({"--preview-fruit"}), Claim::handedOver);
    EXPECT_EQ(received, QList<QStringList>{{"--preview-fruit"}});
}

TEST_F(InstanceSocketTest, socketLeftByAnEndedProcessIsTakenOver) {
    {
        // A listener that ended without cleaning up leaves its socket file behind.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(InstanceSocket(folder.path(), name).socketPath());
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ::listen(stale, 1);
        ::close(stale);
    }
    InstanceSocket next(folder.path(), name);
    EXPECT_EQ(next.claim({}, 1000), Claim::listening) << next.errorText().toStdString();
}

TEST_F(InstanceSocketTest, releasedInstanceLetsTheNextOneListen) {
    InstanceSocket first(folder.path(), name);
    ASSERT_EQ(first.claim({}), Claim::listening);
    first.release();
    EXPECT_FALSE(QFile::exists(first.socketPath()));
    InstanceSocket next(folder.path(), name);
    EXPECT_EQ(next.claim({}, 1000), Claim::listening);
}

TEST_F(InstanceSocketTest, lockHolderThatNeverListensIsReportedAfterTheTimeout) {
    InstanceSocket probe(folder.path(), name);
    const int lock = ::open(QFile::encodeName(probe.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(claimElsewhere({"--preview-water"}, 400), Claim::noAnswer);
    EXPECT_LT(elapsed.elapsed(), 3000);
    ::close(lock);
}

// ---------------------------------------------------------------------------------------------
// Only a folder of the user's alone holds the socket.

struct FolderCase {
    const char *name;
    QFile::Permissions permissions;
    bool exists;
    bool accepted;
};

class RuntimeFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(RuntimeFolderTest, acceptsOnlyAPrivateFolder) {
    const FolderCase &c = GetParam();
    QTemporaryDir parent;
    const QString folder = parent.path() + QStringLiteral("/runtime");
    if (c.exists) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, c.permissions);
    }
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", folder.toUtf8());
    QString reason;
    const auto chosen = privateRuntimeFolder(&reason);
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_EQ(chosen.has_value(), c.accepted) << reason.toStdString();
    if (chosen) {
        EXPECT_EQ(*chosen, folder);
    } else {
        EXPECT_FALSE(reason.isEmpty());
    }
}

const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeFolderTest,
    ::testing::Values(FolderCase{"private", owner, true, true},
                      FolderCase{"readableByOthers", owner | QFile::ReadOther | QFile::ExeOther, true, false},
                      FolderCase{"writableByGroup", owner | QFile::WriteGroup | QFile::ExeGroup, true, false},
                      FolderCase{"missing", owner, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
