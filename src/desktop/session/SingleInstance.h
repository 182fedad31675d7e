#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class InstanceSocket;

// One running Restova per user session. The first process takes the session bus name (or, without a
// session bus, the socket in the runtime folder); a later start hands its launch switches to it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        primary,     // this process runs the program
        handedOver,  // the running instance took the switches; this process ends
        noAnswer,    // another instance holds the name but did not answer
        unavailable, // neither the bus nor the socket could be used; this process runs on its own
    };

    static constexpr const char *serviceName = "io.velmora.Restova";
    static constexpr const char *objectPath = "/io/velmora/Restova";

    SingleInstance();
    ~SingleInstance() override;

    Outcome claim(const QStringList &arguments);
    // What went wrong, for the log line of noAnswer and unavailable.
    QString errorText() const { return error; }
    // Which channel the running instance was reached through or listens on ("D-Bus" or "socket").
    QString channel() const { return usedChannel; }
    // Gives the name up before the process replaces itself, so the new image can take it at once.
    void release();

    std::function<void(const QStringList &)> onArguments;

private:
    Outcome claimBus(const QStringList &arguments);
    Outcome claimSocket(const QStringList &arguments);

    QString error;
    QString usedChannel;
    bool ownsBusName = false;
    std::unique_ptr<InstanceSocket> socket;
};
