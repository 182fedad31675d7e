#include "catalogue/Localization.h"
#include "desktop/session/XdgAutostart.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <sys/wait.h>
#include <unistd.h>

inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QByteArray enabledEntry = "[Desktop Entry]\nType=Application\nName=Restova\nExec=/usr/bin/restova\n";

// A user config folder and two system ones, all real directories.
class Autostart : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString userConfig() const { return root.path() + QStringLiteral("/user"); }
    QString systemConfig(int n) const { return root.path() + QStringLiteral("/system") + QString::number(n); }

    XdgAutostartLoginItem item(const QStringList &desktops = {QStringLiteral("XFCE")},
                               const QString &executable = QStringLiteral("/opt/restova/bin/restova")) const {
        return XdgAutostartLoginItem(
            XdgAutostartLoginItem::Environment{userConfig(), {systemConfig(1), systemConfig(2)}, desktops, executable});
    }
    static void write(const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString userEntry() const { return userConfig() + QStringLiteral("/autostart/io.velmora.Restova.desktop"); }
    QString systemEntry(int n) const {
        return systemConfig(n) + QStringLiteral("/autostart/io.velmora.Restova.desktop");
    }
    static QByteArray read(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

struct StatusCase {
    const char *name;
    std::optional<QByteArray> user;
    std::optional<QByteArray> system1;
    std::optional<QByteArray> system2;
    QStringList desktops;
    LoginItemStatus expected;
};

class AutostartStatus : public Autostart, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(AutostartStatus, readsTheEffectiveEntry) {
    const StatusCase &c = GetParam();
    if (c.user) {
        write(userEntry(), *c.user);
    }
    if (c.system1) {
        write(systemEntry(1), *c.system1);
    }
    if (c.system2) {
        write(systemEntry(2), *c.system2);
    }
    EXPECT_EQ(item(c.desktops).status(), c.expected);
}

const LoginItemStatus on = LoginItemStatus::enabled;
const LoginItemStatus off = LoginItemStatus::notRegistered;
const QStringList xfce{QStringLiteral("XFCE")};
const QByteArray hidden = enabledEntry + "Hidden=true\n";

INSTANTIATE_TEST_SUITE_P(
    Table, AutostartStatus,
    ::testing::Values(
        StatusCase{"noEntry", {}, {}, {}, xfce, off}, StatusCase{"userEntry", enabledEntry, {}, {}, xfce, on},
        StatusCase{"userHidden", hidden, {}, {}, xfce, off},
        StatusCase{"hiddenFalse", enabledEntry + "Hidden=false\n", {}, {}, xfce, on},
        StatusCase{"gnomeDisabled", enabledEntry + "X-GNOME-Autostart-enabled=false\n", {}, {}, xfce, off},
        StatusCase{"gnomeEnabled", enabledEntry + "X-GNOME-Autostart-enabled=true\n", {}, {}, xfce, on},
        StatusCase{"onlyShowInOther", enabledEntry + "OnlyShowIn=KDE;GNOME;\n", {}, {}, xfce, off},
        StatusCase{"onlyShowInOurs", enabledEntry + "OnlyShowIn=KDE;XFCE;\n", {}, {}, xfce, on},
        StatusCase{"onlyShowInSecondDesktop",
                   enabledEntry + "OnlyShowIn=GNOME;\n",
                   {},
                   {},
                   {QStringLiteral("ubuntu"), QStringLiteral("GNOME")},
                   on},
        StatusCase{"onlyShowInNoDesktop", enabledEntry + "OnlyShowIn=XFCE;\n", {}, {}, {}, off},
        StatusCase{"notShowInOurs", enabledEntry + "NotShowIn=XFCE;\n", {}, {}, xfce, off},
        StatusCase{"notShowInOther", enabledEntry + "NotShowIn=KDE\n", {}, {}, xfce, on},
        StatusCase{"systemOnly", {}, enabledEntry, {}, xfce, on},
        StatusCase{"secondSystemFolder", {}, {}, enabledEntry, xfce, on},
        StatusCase{"firstSystemFolderWins", {}, hidden, enabledEntry, xfce, off},
        StatusCase{"userMasksSystem", hidden, enabledEntry, {}, xfce, off},
        StatusCase{"userOverridesHiddenSystem", enabledEntry, hidden, {}, xfce, on},
        StatusCase{"brokenUserFileWins", QByteArray("not a desktop entry\n"), enabledEntry, {}, xfce, off},
        StatusCase{
            "otherFirstGroup", QByteArray("[Something]\nA=b\n[Desktop Entry]\nType=Application\n"), {}, {}, xfce, off},
        StatusCase{"lineWithoutEquals", enabledEntry + "Hidden\n", {}, {}, xfce, off},
        StatusCase{"hiddenInOtherGroup", enabledEntry + "[Desktop Action x]\nHidden=true\n", {}, {}, xfce, on},
        StatusCase{"commentsAndCrLf",
                   QByteArray("# note\r\n[Desktop Entry]\r\nType=Application\r\nHidden=true\r\n"),
                   {},
                   {},
                   xfce,
                   off},
        StatusCase{"emptyFile", QByteArray(), {}, {}, xfce, off}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Autostart, registerWritesAnEntryThatStartsThisProgram) {
    auto login = item(xfce, QStringLiteral("/opt/my apps/restova"));
    ASSERT_TRUE(login.registerItem().ok());
    EXPECT_EQ(login.status(), on);
    const auto entry = parseDesktopEntry(read(userEntry()));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->value("Type"), "Application");
    EXPECT_EQ(entry->value("Exec"), "\"/opt/my apps/restova\"");
    EXPECT_EQ(entry->value("TryExec"), "/opt/my apps/restova");
    EXPECT_FALSE(entry->contains("Hidden"));
    // Re-registering replaces the file in one step and leaves no temporary file behind.
    ASSERT_TRUE(login.registerItem().ok());
    EXPECT_EQ(QDir(userConfig() + "/autostart").entryList(QDir::Files), QStringList({"io.velmora.Restova.desktop"}));
}

TEST_F(Autostart, registerOverAnEntryForOtherDesktopsEnablesIt) {
    write(userEntry(), enabledEntry + "OnlyShowIn=KDE;\n");
    auto login = item();
    ASSERT_EQ(login.status(), off);
    ASSERT_TRUE(login.registerItem().ok());
    EXPECT_EQ(login.status(), on);
}

TEST_F(Autostart, unregisterRemovesTheUserEntry) {
    auto login = item();
    ASSERT_TRUE(login.registerItem().ok());
    ASSERT_TRUE(login.unregisterItem().ok());
    EXPECT_FALSE(QFile::exists(userEntry()));
    EXPECT_EQ(login.status(), off);
    // Nothing to remove is no failure.
    EXPECT_TRUE(login.unregisterItem().ok());
}

TEST_F(Autostart, unregisterMasksASystemEntryOfTheSameName) {
    write(systemEntry(2), enabledEntry);
    auto login = item();
    ASSERT_EQ(login.status(), on);
    ASSERT_TRUE(login.unregisterItem().ok());
    EXPECT_EQ(login.status(), off);
    EXPECT_EQ(read(systemEntry(2)), enabledEntry);
    const auto entry = parseDesktopEntry(read(userEntry()));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->value("Hidden"), "true");
    EXPECT_EQ(entry->value("X-GNOME-Autostart-enabled"), "false");
    ASSERT_TRUE(login.registerItem().ok());
    EXPECT_EQ(login.status(), on);
}

// Runs the change as an ordinary user: root writes into read-only folders.
QString failureText(const std::function<Result<Done, QString>()> &change) {
    if (geteuid() != 0) {
        const auto result = change();
        return result.ok() ? QString() : result.error();
    }
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return QStringLiteral("no pipe");
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(3);
        }
        const auto result = change();
        const QByteArray text = result.ok() ? QByteArray() : result.error().toUtf8();
        const bool written = write(pipeEnds[1], text.constData(), size_t(text.size())) == text.size();
        _exit(written ? 0 : 4);
    }
    close(pipeEnds[1]);
    QByteArray text;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, n);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return QStringLiteral("child failed");
    }
    return QString::fromUtf8(text);
}

// Every folder on the way is open to the ordinary user who makes the change; the last one read-only.
void makeReadOnly(const QString &folder, const QString &root) {
    for (QString path = folder; path.startsWith(root); path = QFileInfo(path).absolutePath()) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    }
}

TEST_F(Autostart, aReadOnlyFolderFailsWithTheSystemsErrorAndChangesNothing) {
    ASSERT_TRUE(installTranslations(QStringLiteral("en")));
    const QString folder = userConfig() + QStringLiteral("/autostart");
    QDir().mkpath(folder);
    makeReadOnly(folder, root.path());
    auto login = item();
    const QString registerError = failureText([&] { return login.registerItem(); });
    EXPECT_EQ(registerError, QStringLiteral("Cannot write “") + userEntry() + QStringLiteral("”: Permission denied"));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());

    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    write(userEntry(), enabledEntry);
    makeReadOnly(folder, root.path());
    const QString unregisterError = failureText([&] { return login.unregisterItem(); });
    EXPECT_EQ(unregisterError,
              QStringLiteral("Cannot remove “") + userEntry() + QStringLiteral("”: Permission denied"));
    EXPECT_EQ(read(userEntry()), enabledEntry);
    EXPECT_EQ(login.status(), on);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    removeTranslations();
}

TEST_F(Autostart, aFolderThatCannotBeCreatedFailsWithTheSystemsError) {
    write(userConfig() + QStringLiteral("/autostart"), "a file where the folder should be");
    auto login = item();
    ASSERT_TRUE(installTranslations(QStringLiteral("en")));
    const auto result = login.registerItem();
    removeTranslations();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), QStringLiteral("Cannot write “") + userEntry() + QStringLiteral("”: Not a directory"));
    EXPECT_EQ(login.status(), off);
}

struct ExecCase {
    const char *program;
    const char *value;
};

TEST(DesktopExec, quotesAndEscapesThePath) {
    const ExecCase cases[] = {
        {"/usr/bin/restova", "/usr/bin/restova"},
        {"/opt/a b/restova", "\"/opt/a b/restova\""},
        {"/opt/100%/restova", "/opt/100%%/restova"},
        {"/opt/$x\"y/restova", "\"/opt/\\\\$x\\\\\"y/restova\""},
        {"/opt/back\\slash/r", "\"/opt/back\\\\\\\\slash/r\""},
    };
    for (const ExecCase &c : cases) {
        EXPECT_EQ(desktopExecValue(QString::fromUtf8(c.program)), QString::fromUtf8(c.value)) << c.program;
    }
}

} // namespace
