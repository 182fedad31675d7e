#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// A user-defaults domain. Values keep their types where the store can: data, date,
// string; Booleans and numbers may come back as text and are converted on reading.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // Any stored value, or nothing.
    virtual std::optional<QVariant> object(const QString &key) const = 0;
    virtual void setObject(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Writes through to disk; every save calls it so a crash loses nothing.
    virtual void sync() = 0;

    std::optional<QByteArray> dataForKey(const QString &key) const;
    std::optional<QString> stringForKey(const QString &key) const;
    // 0 when missing or not a number.
    double doubleForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    // False when missing or not true.
    bool boolForKey(const QString &key) const;
    void setBool(const QString &key, bool value) { setObject(key, value); }
};
