#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

enum class LoginItemStatus { enabled, notRegistered, requiresApproval, notFound };

// Launch at login. A failed change carries the system's error text for the user.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    // Read afresh on every call.
    virtual LoginItemStatus status() const = 0;
    virtual Result<Done, QString> registerItem() = 0;
    virtual Result<Done, QString> unregisterItem() = 0;
    // Where the user approves login items; only a sandboxed build needs it.
    virtual void openSystemSettingsLoginItems() = 0;
};
