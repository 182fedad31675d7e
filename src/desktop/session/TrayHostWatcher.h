#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QDBusServiceWatcher;

// The session's shell shows tray icons only with an extension turned on (org.gnome.Shell is on the bus).
bool trayNeedsShellExtension();
class QTimer;

// Tells when a tray host appears after start-up: a StatusNotifierWatcher with a host on the session bus,
// or an XEmbed tray taking the _NET_SYSTEM_TRAY_S<n> selection. Costs no wakeups while nothing happens.
class TrayHostWatcher : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TrayHostWatcher(QObject *parent = nullptr);
    ~TrayHostWatcher() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    // Once; kind is "StatusNotifierItem" or "XEmbed".
    void trayHostAppeared(const QString &kind);

private Q_SLOTS:
    void checkStatusNotifierHost();

private:
    void watchStatusNotifier();
    void watchXEmbed();
    void report(const QString &kind);

    QDBusServiceWatcher *serviceWatcher = nullptr;
    bool filtering = false;
    bool reported = false;
    std::uint32_t managerAtom = 0;
    std::uint32_t trayAtom = 0;
};

// The arguments for the program that replaces this one: the same, less the switches that act once.
QStringList restartArguments(const QStringList &arguments);

// Replaces the process image with the program's own, on the given arguments (program path first).
// Returns only on failure, with the reason.
QString restartProgram(const QStringList &arguments);

// Restarts the program once no scene is on screen, so that a new tray host is used; the state is stored.
class TrayRestart : public QObject {
    Q_OBJECT
public:
    // sceneOnScreen says whether to wait; beforeRestart gives up what the new process must take over.
    TrayRestart(QStringList arguments, std::function<bool()> sceneOnScreen, std::function<void()> beforeRestart,
                std::function<void()> afterFailure, QObject *parent = nullptr);
    void request(const QString &kind);

    // Replaces the process; returns the reason when it could not.
    std::function<QString(const QStringList &)> replaceProcess = restartProgram;

private:
    void tryNow();

    QStringList arguments;
    std::function<bool()> sceneOnScreen;
    std::function<void()> beforeRestart;
    std::function<void()> afterFailure;
    QTimer *waiting;
};
