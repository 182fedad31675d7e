#include "presentation/render/CompanionIcons.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// `cmake --install` of this build into a prefix that is then moved elsewhere: the installed program still finds
// its built-in media beside itself, and the desktop entry's icon is installed in every size.

namespace {

QString runInstall(const QString &prefix) {
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(
        QStringLiteral(RESTOVA_CMAKE_COMMAND),
        {QStringLiteral("--install"), QStringLiteral(RESTOVA_BINARY_DIR), QStringLiteral("--prefix"), prefix});
    if (!install.waitForFinished(120000) || install.exitCode() != 0) {
        return QString::fromLocal8Bit(install.readAll());
    }
    return {};
}

} // namespace

TEST(InstalledMedia, movedInstallationShowsTheBuiltInCompanion) {
    QTemporaryDir root;
    const QString installed = root.filePath("prefix");
    const QString error = runInstall(installed);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    const QString media = installed + "/share/restova/media/";
    for (const char *name : {"water", "mask", "fruit", "stretch"}) {
        for (const char *suffix : {".mov", "-idle.mov", "-end.png"}) {
            EXPECT_TRUE(QFile::exists(media + name + suffix)) << name << suffix;
        }
    }
    EXPECT_TRUE(QFile::exists(media + "MenuBarIcon-64.png"));
    EXPECT_EQ(QDir(media).entryList(QDir::Files).size(), 13) << "nothing but the media and the tray icon";

    QSettings entry(installed + "/share/applications/io.velmora.Restova.desktop", QSettings::IniFormat);
    const QString icon = entry.value("Desktop Entry/Icon").toString();
    EXPECT_EQ(icon, "io.velmora.Restova");
    for (const int size : applicationIconSizes) {
        EXPECT_TRUE(
            QFile::exists(installed + QStringLiteral("/share/icons/hicolor/%1x%1/apps/").arg(size) + icon + ".png"))
            << size;
    }
    EXPECT_TRUE(QFile::exists(installed + "/share/icons/hicolor/scalable/apps/" + icon + ".svg"));

    // Moved: nothing may depend on the prefix it was installed to.
    const QString moved = root.filePath("moved");
    ASSERT_TRUE(QDir().rename(installed, moved));
    TempHome home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("RESTOVA_MEDIA_DIR");
    program.setProcessEnvironment(environment);
    program.start(moved + "/bin/restova", {"--preview-mask"});
    ASSERT_TRUE(program.waitForStarted(5000));
    QString log;
    QElapsedTimer timer;
    timer.start();
    const QString expected = "Restova playing mask.mov, idle: mask-idle.mov";
    while (!log.contains(expected) && timer.elapsed() < 15000 && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        log += QString::fromLocal8Bit(program.readAllStandardError());
    }
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    EXPECT_TRUE(log.contains(expected)) << log.toStdString();
}
