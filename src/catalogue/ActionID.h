#pragma once

#include "packages/ActionPackageError.h"
#include "platform/Result.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The identity of an action: its kind, and for a custom action its UUID. Equal identities have
// equal rawValue() strings and the other way round; comparing and hashing avoid building them.
class ActionID {
public:
    enum class Kind { custom, water, eyeMask, fruit, stretch };

    static ActionID water() { return ActionID(Kind::water); }
    static ActionID eyeMask() { return ActionID(Kind::eyeMask); }
    static ActionID fruit() { return ActionID(Kind::fruit); }
    static ActionID stretch() { return ActionID(Kind::stretch); }
    static ActionID custom(const QUuid &uuid) { return ActionID(Kind::custom, uuid); }

    // No value when the string names no action.
    static std::optional<ActionID> fromRawValue(const QString &raw);

    Kind kind() const { return actionKind; }
    bool isCustom() const { return actionKind == Kind::custom; }
    bool isBuiltIn() const { return !isCustom(); }
    QUuid uuid() const { return customUuid; }

    QString rawValue() const;
    QString resourceName() const;
    // The string-table key of the generic title ("action.water", "action.custom").
    QString titleKey() const;
    QString defaultTitle() const;

    bool operator==(const ActionID &other) const {
        return actionKind == other.actionKind && (actionKind != Kind::custom || customUuid == other.customUuid);
    }
    bool operator!=(const ActionID &other) const { return !(*this == other); }

private:
    explicit ActionID(Kind kind, QUuid uuid = {}) : actionKind(kind), customUuid(uuid) {}

    Kind actionKind;
    QUuid customUuid;
};

size_t qHash(const ActionID &action, size_t seed = 0);

// The built-in actions in their fixed order: the head of every action list.
QList<ActionID> builtInActions();

// Decoding from a stored record's string: one naming no action is invalidManifest.
Result<ActionID, ActionPackageError> decodeActionID(const QString &raw);

// Lower-case 8-4-4-4-12 text; accepts either letter case when parsing.
QString uuidText(const QUuid &uuid, bool upperCase = false);
std::optional<QUuid> parseHyphenatedUuid(const QString &text);

enum class ActionEnding { stay, dismiss };
QString rawValue(ActionEnding ending);
std::optional<ActionEnding> actionEndingFromRaw(const QString &raw);

struct ActionNames {
    QString zh;
    QString en;
    bool operator==(const ActionNames &) const = default;
};
