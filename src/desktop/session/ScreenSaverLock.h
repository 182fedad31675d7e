#pragma once

#include "platform/PresenceSource.h"

#include <QDBusConnection>

// A screen saver service's ActiveChanged / GetActive: org.gnome.ScreenSaver (GNOME Shell) or
// org.freedesktop.ScreenSaver (KDE, XFCE). An error answer means "unknown": the signal still counts later.
class ScreenSaverLock final : public PresenceSource {
    Q_OBJECT
public:
    static inline const QString gnomeService = QStringLiteral("org.gnome.ScreenSaver");
    static inline const QString freedesktopService = QStringLiteral("org.freedesktop.ScreenSaver");

    ScreenSaverLock(QDBusConnection bus, const QString &service, QObject *parent = nullptr);
    void contribute(PresenceState &state) const override { state.locked = state.locked || active.value_or(false); }
    QString name() const override { return serviceName; }

private Q_SLOTS:
    void activeChanged(bool value);

private:
    QString serviceName;
    std::optional<bool> active;
};
