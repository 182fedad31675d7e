#pragma once

#include "platform/SettingsStore.h"

#include <QString>

#include <memory>

// QSettings in INI form, the native format on Linux.
class QSettingsStore final : public SettingsStore {
public:
    explicit QSettingsStore(const QString &filePath);
    ~QSettingsStore() override;

    // "$XDG_CONFIG_HOME/Velmora/Restova.conf".
    static std::unique_ptr<QSettingsStore> openStandard();
    // The domain of an earlier edition by its identifier; nothing when the file
    // cannot be read or parsed.
    static std::unique_ptr<QSettingsStore> openDomain(const QString &identifier);
    static QString standardPath();
    static QString domainPath(const QString &identifier);

    std::optional<QVariant> object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void sync() override;

    QString filePath() const;

private:
    void retrySave();

    struct Private;
    std::unique_ptr<Private> d;
};
