#include "app/DesktopSession.h"
#include "app/SessionPresence.h"
#include "catalogue/Localization.h"
#include "desktop/qt/DockEntry.h"
#include "desktop/qt/MenuWindow.h"
#include "desktop/qt/QSettingsStore.h"
#include "desktop/qt/QtDialogs.h"
#include "desktop/qt/QtErrorAlert.h"
#include "desktop/qt/QtStatusTray.h"
#include "desktop/qt/QtTimers.h"
#include "desktop/qt/QtUrlOpener.h"
#include "desktop/qt/SystemClock.h"
#include "desktop/session/SingleInstance.h"
#include "desktop/session/TrayHostWatcher.h"
#include "desktop/session/XdgAutostart.h"
#include "editor/HistoryPage.h"
#include "editor/PlanEditorWindow.h"
#include "history/HistoryCsv.h"
#include "packages/ActionLibrary.h"
#include "packages/PlaybackCopies.h"
#include "platform/Log.h"
#include "platform/MediaTask.h"
#include "platform/PanelProbe.h"
#include "schedule/ScheduleStorage.h"
#include "shell/AppDelegate.h"
#include "storage/HistoryModule.h"
#include "storage/HistoryStoreThread.h"

#include <QApplication>
#include <QFile>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

// Long after the tray icon is up and the start's own work is done.
constexpr int playbackCopyDelayMilliseconds = 20000;

// "--help" and "--version" answer and end before any display, settings or running instance
// is touched; every other argument goes on to the launch switches.
std::optional<int> answerInformationSwitch(int argc, char **argv) {
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        help = help || std::strcmp(argv[i], "--help") == 0;
        version = version || std::strcmp(argv[i], "--version") == 0;
    }
    if (!help && !version) {
        return std::nullopt;
    }
    QCoreApplication core(argc, argv);
    installTranslations();
    const QString text =
        help ? localizedText(QStringLiteral("app.help")) : QStringLiteral("restova ") + QStringLiteral(RESTOVA_VERSION);
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    return 0;
}

// "--export-history FILE" reads the history file itself and exits; a running Restova is never asked.
std::optional<int> answerExportSwitch(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--export-history") != 0) {
            continue;
        }
        QCoreApplication core(argc, argv);
        installTranslations();
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s\n", qPrintable(localizedText(QStringLiteral("app.exportNoFile"))));
            return 2;
        }
        SystemClock clock;
        HistoryStoreThread store(HistoryStoreThread::defaultPath(), clock, HistoryStoreThread::Access::readOnly,
                                 historyModuleFiles());
        store.open();
        QString error;
        if (!exportHistory(store, QFile::decodeName(argv[i + 1]), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(localizedText(QStringLiteral("app.exportFailed"), {error})));
            return 1;
        }
        return 0;
    }
    return std::nullopt;
}

// Qt aborts on a fatal message (for example a platform plugin that cannot start);
// say why in one line and exit instead of dumping core.
void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message) {
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    if (type == QtFatalMsg) {
        std::fflush(stderr);
        _exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], mediaTaskSwitch) == 0) {
        return runMediaTask(argc, argv);
    }
    if (const auto code = answerInformationSwitch(argc, argv)) {
        return *code;
    }
    if (const auto code = answerExportSwitch(argc, argv)) {
        return *code;
    }
    qInstallMessageHandler(messageHandler);
    if (const auto reason = prepareDisplayConnection()) {
        QCoreApplication core(argc, argv);
        installTranslations();
        std::fprintf(stderr, "%s\n", qPrintable(localizedText(QStringLiteral("app.noDisplay"), {*reason})));
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationName(QStringLiteral("Restova"));
    QApplication::setDesktopFileName(QStringLiteral("io.velmora.Restova"));
    QApplication::setQuitOnLastWindowClosed(false);
    installTranslations();

    SingleInstance instance;
    switch (instance.claim(QCoreApplication::arguments().mid(1))) {
    case SingleInstance::Outcome::handedOver:
        return 0;
    case SingleInstance::Outcome::noAnswer:
        logLine(QStringLiteral("Restova is already running but did not answer: ") + instance.errorText());
        return 1;
    case SingleInstance::Outcome::unavailable:
        logLine(QStringLiteral("Restova cannot tell whether it already runs: ") + instance.errorText());
        break;
    case SingleInstance::Outcome::primary:
        break;
    }

    auto defaults = QSettingsStore::openStandard();
    SystemClock clock;
    QtTimers timers;
    SceneHostChoice scenes;
    QtApplicationHost applicationHost;
    const std::unique_ptr<PanelProbe> panelProbe = panelProbeForSession();
    QtStatusTray tray(panelProbe.get());
    XdgAutostartLoginItem loginItem(XdgAutostartLoginItem::systemEnvironment());
    QtUrlOpener urls;
    QtErrorAlert alerts;
    QtPlanWindowHost planWindow;
    QtDirectoryChooser directoryChooser;
    QtAlerts importAlerts;
    QtProgressIndicator progress;
    const std::unique_ptr<SessionPresence> presence = SessionPresence::probe(SessionPresence::current());
    HistoryStoreThread history(HistoryStoreThread::defaultPath(), clock, HistoryStoreThread::Access::readWrite,
                               historyModuleFiles());

    PlatformServices services;
    services.defaults = defaults.get();
    services.openEarlierDomain = [] { return QSettingsStore::openDomain(earlierDomainIdentifier); };
    services.clock = &clock;
    services.timers = &timers;
    services.scenes = &scenes.host();
    services.application = &applicationHost;
    services.tray = &tray;
    services.loginItem = &loginItem;
    services.urls = &urls;
    services.alerts = &alerts;
    services.planWindow = &planWindow;
    services.directoryChooser = &directoryChooser;
    services.importAlerts = &importAlerts;
    services.progress = &progress;
    services.libraryFolder = libraryFolder();
    services.preparePlaybackCopies = [](const QList<ActionID> &actions) {
        preparePlaybackCopiesInBackground(libraryFolder(), actions);
    };
    services.arguments = QCoreApplication::arguments();
    services.presence = presence.get();
    services.history = &history;

    AppDelegate delegate(std::move(services));
    planWindow.setHistorySource([&delegate, &history, &clock] {
        HistorySource source;
        source.store = &history;
        source.clock = &clock;
        source.actions = [&delegate] { return visibleModes(delegate.schedule); };
        source.titles = [&delegate] {
            QHash<ActionID, QString> titles;
            for (const ActionID &action : delegate.schedule.modes) {
                titles.insert(action, actionTitle(action, delegate.manifests));
            }
            return titles;
        };
        source.keeping = [&delegate] { return delegate.history.keeping(); };
        source.setKeeping = [&delegate](bool on) { delegate.history.setKeeping(on); };
        return source;
    });
    instance.onArguments = [&delegate](const QStringList &arguments) { delegate.handleLaterStart(arguments); };
    // Without a tray the menu lives in a window until a tray host appears and the program restarts for it.
    std::unique_ptr<MenuWindow> menuWindow;
    std::unique_ptr<TrayRestart> trayRestart;
    std::unique_ptr<TrayHostWatcher> trayWatcher;
    const auto standInForTheTray = [&] {
        logLine(QStringLiteral("Restova found no system tray; its menu is in a window"));
        menuWindow = std::make_unique<MenuWindow>(
            tray.menu(), trayNeedsShellExtension() ? localizedText(QStringLiteral("app.noTray.extension")) : QString());
        menuWindow->setCountdown(tray.toolTip());
        QObject::connect(&tray, &QtStatusTray::toolTipChanged, menuWindow.get(), &MenuWindow::setCountdown);
        applicationHost.onActivate = [&menuWindow] { menuWindow->bringForward(); };
        // The user may be typing elsewhere; starting the program again brings the window forward.
        menuWindow->showWithoutFocus();
        trayRestart = std::make_unique<TrayRestart>(
            QCoreApplication::arguments(), [&delegate] { return delegate.sceneOnScreen(); },
            [&instance] { instance.release(); }, [&instance] { instance.claim({}); });
        trayWatcher = std::make_unique<TrayHostWatcher>();
        QObject::connect(trayWatcher.get(), &TrayHostWatcher::trayHostAppeared, trayRestart.get(),
                         &TrayRestart::request);
    };
    QTimer::singleShot(0, &application, [&] {
        // Asked before the item exists: with a StatusNotifierWatcher this is a call to the watcher, which
        // should not wait on calls the watcher makes to a registered item.
        const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
        delegate.applicationDidFinishLaunching();
        if (tray.menu() && !trayAvailable) {
            standInForTheTray();
        }
        // Once the icon is up (its thread's CPU would count against the start): the file is opened,
        // checked and migrated on the store's own thread. A reminder before then opens it itself.
        QTimer::singleShot(1000, &application, [&history] { history.open(); });
        QTimer::singleShot(1000, &application, [] { useApplicationWindowIcon(); });
        // Packages installed by an earlier version or by restova-pack get their quicker playback copies once the
        // start is over; a scene before then plays the originals.
        QTimer::singleShot(playbackCopyDelayMilliseconds, &application,
                           [] { preparePlaybackCopiesInBackground(libraryFolder()); });
    });
    const int code = application.exec();
    delegate.applicationWillTerminate();
    return code == 0 ? 0 : code;
}
