#pragma once

#include "platform/PresenceSource.h"

#include <memory>

// GNOME's Do Not Disturb: org.gnome.desktop.notifications show-banners false, followed through GSettings'
// change signal, delivered by the GLib main loop that Qt's event loop runs on.
class GnomeDoNotDisturb final : public PresenceSource {
    Q_OBJECT
public:
    // Nothing when GIO, the schema or its key is not installed.
    static std::unique_ptr<GnomeDoNotDisturb> open(QObject *parent = nullptr);
    ~GnomeDoNotDisturb() override;
    void contribute(PresenceState &state) const override { state.doNotDisturb = state.doNotDisturb || on; }
    QString name() const override { return QStringLiteral("GSettings show-banners"); }

    // The settings object's change signal lands here.
    void read();

private:
    explicit GnomeDoNotDisturb(void *settings, QObject *parent);

    void *settings = nullptr; // GSettings *
    bool on = false;
};
