/*
 * Registers a program to start at login by writing a desktop entry into the user's autostart
 * folder, and reads such entries back to tell whether that start is in force. A status query picks
 * one file, the user's before a system one, parses it and lets autostartAdmits judge the keys.
 * Registering and unregistering both write through writeEntry, which puts a whole file in place or
 * reports a localized reason. The entry on disk is the state: no result is cached, while folders,
 * desktops and program path stay as given at construction.
 */
#include "catalogue/Localization.h"
#include "desktop/session/XdgAutostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Works in one pass and consumes each escape as a pair, so an escaped backslash cannot start a
// second escape: a, two backslashes, n comes out as a, one backslash, n, not as a line break.
QString unescapeValue(const QString &raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has no partner and is kept.
        if (raw[i] != u'\\' || i + 1 >= raw.size()) {
            out += raw[i];
            continue;
        }
        const QChar next = raw[++i];
        switch (next.unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case '\\':
            out += u'\\';
            break;
        default:
            // An unknown escape passes through with its backslash, so nothing of the value is
            // lost.
            out += u'\\';
            out += next;
            break;
        }
    }
    return out;
}

// The result holds no raw line break, so a value cannot end its line and begin another key.
QString escapeValue(const QString &value) {
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// Empty pieces are dropped, so the closing semicolon in "GNOME;KDE;" gives two items, not three.
QStringList listValue(const QString &value) {
    QStringList items;
    for (const QString &item : value.split(QLatin1Char(';'))) {
        if (!item.trimmed().isEmpty()) {
            items << item.trimmed();
        }
    }
    return items;
}

// Compares with the exact lower-case word. A missing key arrives as an empty string, which is
// neither true nor false, so the key's default holds.
bool isFalse(const QString &value) {
    return value.trimmed() == QLatin1String("false");
}
bool isTrue(const QString &value) {
    return value.trimmed() == QLatin1String("true");
}

QString autostartFolder(const QString &configDir) {
    return configDir + QStringLiteral("/autostart");
}

// QSaveFile writes to a temporary file and commit moves it over the target, so a failed write
// leaves the previous entry whole.
Result<Done, QString> writeEntry(const QString &path, const QByteArray &text) {
    // A folder that cannot be made shows as the system's error when the file is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The order matters: commit is reached only after a full write, and without it the destructor
    // discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        return localizedText(QStringLiteral("login.writeFailed"), {path, file.errorString()});
    }
    return Done{};
}

} // namespace

// One malformed line rejects the whole text, even in a later group whose keys are not collected. A
// repeated key keeps its last value.
std::optional<QHash<QString, QString>> parseDesktopEntry(const QByteArray &text) {
    QHash<QString, QString> keys;
    bool sawMainGroup = false;
    bool inMainGroup = false;
    bool sawGroup = false;
    const QString decoded = QString::fromUtf8(text);
    for (QString line : decoded.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']'))) {
                return std::nullopt;
            }
            const QString group = trimmed.mid(1, trimmed.size() - 2);
            // The first group of a desktop file must be the entry itself.
            if (!sawGroup && group != QLatin1String("Desktop Entry")) {
                return std::nullopt;
            }
            sawGroup = true;
            // A later group such as "[Desktop Action New]" turns collecting off, so its Name or
            // Exec cannot overwrite the main ones.
            inMainGroup = group == QLatin1String("Desktop Entry");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!sawGroup) {
            return std::nullopt;
        }
        // Splits at the first equals sign: "Exec=app --a=b" gives Exec and "app --a=b". No sign
        // (-1) or one at the start (0) leaves no key.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            return std::nullopt;
        }
        const QString key = line.left(equals).trimmed();
        if (key.isEmpty()) {
            return std::nullopt;
        }
        // A localized key such as "Name[de]" is passed over.
        if (inMainGroup && !key.contains(QLatin1Char('['))) {
            // Trimmed before unescaping, so a space written as \s at either end survives.
            keys.insert(key, unescapeValue(line.mid(equals + 1).trimmed()));
        }
    }
    // Reached without the main group only when the text had no group at all, such as an empty
    // file; a different first group has already returned.
    if (!sawMainGroup) {
        return std::nullopt;
    }
    return keys;
}

// The two off switches overrule the desktop lists. One matching desktop decides a list: with
// "ubuntu" and "GNOME" current, "OnlyShowIn=GNOME;" admits and "NotShowIn=GNOME;" refuses.
bool autostartAdmits(const QHash<QString, QString> &entry, const QStringList &currentDesktops) {
    if (isTrue(entry.value(QStringLiteral("Hidden")))) {
        return false;
    }
    if (isFalse(entry.value(QStringLiteral("X-GNOME-Autostart-enabled")))) {
        return false;
    }
    // Tests for the key, not its value: a present but empty OnlyShowIn admits no desktop, while a
    // missing one sets no limit.
    if (entry.contains(QStringLiteral("OnlyShowIn"))) {
        const QStringList only = listValue(entry.value(QStringLiteral("OnlyShowIn")));
        const bool listed = std::any_of(currentDesktops.begin(), currentDesktops.end(),
                                        [&](const QString &desktop) { return only.contains(desktop); });
        if (!listed) {
            return false;
        }
    }
    const QStringList excluded = listValue(entry.value(QStringLiteral("NotShowIn")));
    return std::none_of(currentDesktops.begin(), currentDesktops.end(),
                        [&](const QString &desktop) { return excluded.contains(desktop); });
}

// Applies two layers, Exec quoting and then string escapes. For /opt/a$b the quoting gives
// "/opt/a\$b" with its quotes, and escapeValue then doubles that backslash.
QString desktopExecValue(const QString &program) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool needsQuotes = std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); });
    QString argument;
    for (const QChar c : program) {
        // A percent sign starts a field code in Exec, so it is doubled; on its own it does not
        // call for quotes.
        if (c == u'%') {
            argument += QStringLiteral("%%");
        } else if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) {
            argument += u'\\';
            argument += c;
        } else {
            argument += c;
        }
    }
    if (needsQuotes) {
        argument = QLatin1Char('"') + argument + QLatin1Char('"');
    }
    // Must come last, since a reader undoes the string escapes first and the quoting after.
    return escapeValue(argument);
}

XdgAutostartLoginItem::XdgAutostartLoginItem(Environment chosen, QString entryID)
    : environment(std::move(chosen)), fileName(entryID + QStringLiteral(".desktop")) {}

XdgAutostartLoginItem::Environment XdgAutostartLoginItem::systemEnvironment() {
    Environment result;
    result.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path counts as unset, as it would depend on the working directory.
    if (result.configHome.isEmpty() || !QDir::isAbsolutePath(result.configHome)) {
        result.configHome = QDir::homePath() + QStringLiteral("/.config");
    }
    // "/a:rel:/b" leaves /a and /b; the default applies when no absolute folder remains.
    for (const QString &dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir)) {
            result.configDirs << dir;
        }
    }
    if (result.configDirs.isEmpty()) {
        result.configDirs << QStringLiteral("/etc/xdg");
    }
    result.currentDesktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    result.executable = QCoreApplication::applicationFilePath();
    return result;
}

QString XdgAutostartLoginItem::userEntryPath() const {
    return autostartFolder(environment.configHome) + QLatin1Char('/') + fileName;
}

// The order of configDirs is the precedence: the first folder that has the file wins.
QString XdgAutostartLoginItem::systemEntryPath() const {
    for (const QString &dir : environment.configDirs) {
        QString path = autostartFolder(dir) + QLatin1Char('/') + fileName;
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return {};
}

// An existing user entry decides alone. If it cannot be read or refuses the start, the system
// entry is not consulted, which is what lets the stub from unregisterItem mask it.
LoginItemStatus XdgAutostartLoginItem::status() const {
    QString effective = userEntryPath();
    if (!QFileInfo::exists(effective)) {
        effective = systemEntryPath();
    }
    if (effective.isEmpty()) {
        return LoginItemStatus::notRegistered;
    }
    QFile file(effective);
    if (!file.open(QIODevice::ReadOnly)) {
        return LoginItemStatus::notRegistered;
    }
    // A desktop entry is a few lines; a huge file is no entry of ours.
    constexpr qint64 entryLimit = qint64(1) << 20;
    const auto entry = parseDesktopEntry(file.read(entryLimit));
    if (!entry || !autostartAdmits(*entry, environment.currentDesktops)) {
        return LoginItemStatus::notRegistered;
    }
    return LoginItemStatus::enabled;
}

// Replaces the user's whole file, including a Hidden stub left by unregisterItem, so registering
// again takes effect.
Result<Done, QString> XdgAutostartLoginItem::registerItem() {
    QByteArray text = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Restova\n";
    text += "Comment=" + escapeValue(localizedText(QStringLiteral("menu.tip"))).toUtf8() + '\n';
    text += "Exec=" + desktopExecValue(environment.executable).toUtf8() + '\n';
    // TryExec holds a plain path, not a command line, so it gets string escapes but neither quotes
    // nor doubled percent signs.
    text += "TryExec=" + escapeValue(environment.executable).toUtf8() + '\n';
    text += "Icon=io.velmora.Restova\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    return writeEntry(userEntryPath(), text);
}

Result<Done, QString> XdgAutostartLoginItem::unregisterItem() {
    if (!systemEntryPath().isEmpty()) {
        // Removing our file would let the system-wide entry start the program again.
        return writeEntry(userEntryPath(), "[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Restova\n"
                                           "Hidden=true\n"
                                           "X-GNOME-Autostart-enabled=false\n");
    }
    // With no system entry there is nothing to mask. A file already gone counts as success, so a
    // second call does no harm.
    QFile file(userEntryPath());
    if (file.exists() && !file.remove()) {
        return localizedText(QStringLiteral("login.removeFailed"), {file.fileName(), file.errorString()});
    }
    return Done{};
}
