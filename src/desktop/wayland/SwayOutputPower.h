#pragma once

#include "platform/PresenceSource.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// Whether sway has switched every output off (`output * power off`, as a swayidle timeout does), asked over
// sway's IPC socket when the tick polls. wlroots' output power protocol is no way to watch: it gives one client
// the control of an output, and would take it from the user's own power tool.
class SwayOutputPower final : public PresenceSource {
    Q_OBJECT
public:
    // Nothing unless the socket (by default $SWAYSOCK) answers.
    static std::unique_ptr<SwayOutputPower> open(const QString &socketPath = {}, QObject *parent = nullptr);
    ~SwayOutputPower() override;
    void contribute(PresenceState &state) const override { state.outputsOff = state.outputsOff || off; }
    void poll() override;
    QString name() const override { return QStringLiteral("sway IPC outputs"); }

    // From sway's answer to get_outputs: every active output is off ("power" from sway 1.9, "dpms" before);
    // nothing for an answer that is not a list of outputs.
    static std::optional<bool> everyOutputOff(const QByteArray &answer);

private:
    SwayOutputPower(const QString &socketPath, QObject *parent);
    std::optional<QByteArray> ask(quint32 type);

    void disconnect();

    QString path;
    int descriptor = -1;
    bool off = false;
};
