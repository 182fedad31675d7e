#pragma once

#include "platform/LoginItem.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// An XDG autostart entry "$XDG_CONFIG_HOME/autostart/<id>.desktop" that starts the
// program; a same-named entry in $XDG_CONFIG_DIRS/autostart applies when the user has none.
class XdgAutostartLoginItem final : public LoginItem {
public:
    struct Environment {
        QString configHome;
        QStringList configDirs;
        // $XDG_CURRENT_DESKTOP, split at colons.
        QStringList currentDesktops;
        QString executable;
    };

    explicit XdgAutostartLoginItem(Environment environment, QString entryID = QStringLiteral("io.velmora.Restova"));
    // From the process environment and the running executable.
    static Environment systemEnvironment();

    LoginItemStatus status() const override;
    Result<Done, QString> registerItem() override;
    Result<Done, QString> unregisterItem() override;
    void openSystemSettingsLoginItems() override {}

    QString userEntryPath() const;
    // The first same-named entry in the system folders, or empty.
    QString systemEntryPath() const;

private:
    Environment environment;
    QString fileName;
};

// Parsed "[Desktop Entry]" keys (unlocalized), or nothing when the text is no desktop entry.
std::optional<QHash<QString, QString>> parseDesktopEntry(const QByteArray &text);
// True when the entry would be started at login on one of these desktops.
bool autostartAdmits(const QHash<QString, QString> &entry, const QStringList &currentDesktops);
// The program path as a desktop entry's Exec value: quoted where needed, escapes applied.
QString desktopExecValue(const QString &program);
