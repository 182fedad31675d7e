#include "desktop/qt/QSettingsStore.h"

#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

std::optional<QByteArray> SettingsStore::dataForKey(const QString &key) const {
    const auto value = object(key);
    if (!value || value->typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value->toByteArray();
}

std::optional<QString> SettingsStore::stringForKey(const QString &key) const {
    const auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    switch (value->typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return value->toString();
    default:
        return std::nullopt;
    }
}

double SettingsStore::doubleForKey(const QString &key) const {
    const auto value = object(key);
    if (!value) {
        return 0;
    }
    bool ok = false;
    double number = 0;
    switch (value->typeId()) {
    case QMetaType::Bool:
        return value->toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        number = value->toDouble(&ok);
        break;
    case QMetaType::QString:
        number = value->toString().trimmed().toDouble(&ok);
        break;
    default:
        return 0;
    }
    return ok ? number : 0;
}

qint64 SettingsStore::integerForKey(const QString &key) const {
    const double number = doubleForKey(key);
    if (!std::isfinite(number) || number >= 9.2e18 || number <= -9.2e18) {
        return 0;
    }
    return qint64(number);
}

bool SettingsStore::boolForKey(const QString &key) const {
    const auto value = object(key);
    if (!value) {
        return false;
    }
    switch (value->typeId()) {
    case QMetaType::Bool:
        return value->toBool();
    case QMetaType::QString: {
        const QString text = value->toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes")) {
            return true;
        }
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok && number != 0;
    }
    default:
        return doubleForKey(key) != 0;
    }
}

struct QSettingsStore::Private {
    explicit Private(const QString &path) : settings(path, QSettings::IniFormat) {}
    QSettings settings;
    // Set once a save has failed, so a read-only or full disk is logged once, not on every save.
    bool saveFailing = false;
};

namespace {

QString configHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// A file QSettings cannot parse reads as empty and is replaced by the next save; keep
// the damaged copy beside it so whatever it held is not lost.
void setAsideIfUnreadable(const QString &path) {
    if (!QFileInfo::exists(path)) {
        return;
    }
    QSettings probe(path, QSettings::IniFormat);
    if (probe.status() == QSettings::NoError) {
        return;
    }
    const QString aside = path + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    if (QFile::rename(path, aside)) {
        logLine(QStringLiteral("Restova settings file %1 could not be read; kept as %2").arg(path, aside));
    }
}

// QSettings guards each save with a lock file that names its owner. A process killed between creating the
// lock and writing its name leaves a lock nobody can be asked about, which QSettings waits out for 30 s on
// every save, start-up's first included. One Restova runs per session, so such a lock is a leftover.
void removeOwnerlessLock(const QString &path) {
    const QString lockPath = path + QStringLiteral(".lock");
    if (!QFileInfo::exists(lockPath)) {
        return;
    }
    QLockFile lock(lockPath);
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock.getLockInfo(&pid, &host, &application) && pid > 0 && !host.isEmpty()) {
        return; // QSettings can tell whether this one is stale
    }
    if (lock.removeStaleLockFile()) {
        logLine(QStringLiteral("Restova removed the settings lock %1, left without an owner by a stopped process")
                    .arg(lockPath));
    }
}

} // namespace

QSettingsStore::QSettingsStore(const QString &filePath) {
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    removeOwnerlessLock(filePath);
    setAsideIfUnreadable(filePath);
    d = std::make_unique<Private>(filePath);
}

QSettingsStore::~QSettingsStore() = default;

QString QSettingsStore::standardPath() {
    return configHome() + QStringLiteral("/Velmora/Restova.conf");
}

QString QSettingsStore::domainPath(const QString &identifier) {
    return configHome() + QLatin1Char('/') + identifier + QStringLiteral(".conf");
}

std::unique_ptr<QSettingsStore> QSettingsStore::openStandard() {
    return std::make_unique<QSettingsStore>(standardPath());
}

std::unique_ptr<QSettingsStore> QSettingsStore::openDomain(const QString &identifier) {
    const QString path = domainPath(identifier);
    QFileInfo info(path);
    if (info.exists() && (!info.isFile() || !info.isReadable())) {
        return nullptr;
    }
    QSettings probe(path, QSettings::IniFormat);
    if (probe.status() != QSettings::NoError) {
        return nullptr;
    }
    auto store = std::unique_ptr<QSettingsStore>(new QSettingsStore(path));
    return store;
}

std::optional<QVariant> QSettingsStore::object(const QString &key) const {
    if (!d->settings.contains(key)) {
        return std::nullopt;
    }
    QVariant value = d->settings.value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QDateTime) {
        value = value.toDateTime().toUTC();
    }
    return value;
}

void QSettingsStore::setObject(const QString &key, const QVariant &value) {
    if (!value.isValid()) {
        d->settings.remove(key);
        return;
    }
    if (value.typeId() == QMetaType::QDateTime) {
        d->settings.setValue(key, value.toDateTime().toUTC());
        return;
    }
    d->settings.setValue(key, value);
}

void QSettingsStore::remove(const QString &key) { d->settings.remove(key); }

void QSettingsStore::sync() {
    if (d->saveFailing) {
        retrySave();
        return;
    }
    d->settings.sync();
    if (d->settings.status() == QSettings::AccessError) {
        d->saveFailing = true;
        logLine(QStringLiteral("Restova could not write settings to ") + d->settings.fileName() +
                QStringLiteral("; changes are kept until it can"));
    }
}

// QSettings keeps its error status for good, so each retry copies the values into a fresh one;
// the failed one still holds them if this attempt fails too.
void QSettingsStore::retrySave() {
    auto fresh = std::make_unique<Private>(d->settings.fileName());
    const QStringList stale = fresh->settings.allKeys();
    for (const QString &key : stale) {
        if (!d->settings.contains(key)) {
            fresh->settings.remove(key);
        }
    }
    const QStringList keys = d->settings.allKeys();
    for (const QString &key : keys) {
        fresh->settings.setValue(key, d->settings.value(key));
    }
    fresh->settings.sync();
    if (fresh->settings.status() != QSettings::NoError) {
        return;
    }
    d = std::move(fresh);
    logLine(QStringLiteral("Restova can write settings to ") + d->settings.fileName() + QStringLiteral(" again"));
}

QString QSettingsStore::filePath() const { return d->settings.fileName(); }
