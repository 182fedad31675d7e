#include "catalogue/ActionID.h"

#include <QHash>

namespace {

struct BuiltInRow {
    ActionID::Kind kind;
    const char *raw;
    const char *resource;
    const char *titleKey;
    const char *defaultTitle;
};

// One table maps each identity to its stored and displayed strings.
const BuiltInRow rows[] = {
    {ActionID::Kind::custom, nullptr, nullptr, "action.custom", "自定义动作"},
    {ActionID::Kind::water, "water", "water", "action.water", "端水提醒"},
    {ActionID::Kind::eyeMask, "eyeMask", "mask", "action.eyeMask", "眼罩休息"},
    {ActionID::Kind::fruit, "fruit", "fruit", "action.fruit", "水果点心"},
    {ActionID::Kind::stretch, "stretch", "stretch", "action.stretch", "伸个懒腰"},
};

const BuiltInRow &row(ActionID::Kind kind) {
    for (const auto &entry : rows) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    return rows[0];
}

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

std::optional<QUuid> parseHyphenatedUuid(const QString &text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphenSlot = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenSlot ? text[i] != u'-' : !isHex(text[i])) {
            return std::nullopt;
        }
    }
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000")) {
        return std::nullopt;
    }
    return uuid;
}

QString uuidText(const QUuid &uuid, bool upperCase) {
    const QString text = uuid.toString(QUuid::WithoutBraces);
    return upperCase ? text.toUpper() : text.toLower();
}

std::optional<ActionID> ActionID::fromRawValue(const QString &raw) {
    for (const auto &entry : rows) {
        if (entry.raw && raw == QLatin1String(entry.raw)) {
            return ActionID(entry.kind);
        }
    }
    static const QString prefix = QStringLiteral("custom-");
    if (raw.startsWith(prefix)) {
        if (auto uuid = parseHyphenatedUuid(raw.mid(prefix.size()))) {
            return ActionID::custom(*uuid);
        }
    }
    return std::nullopt;
}

QString ActionID::rawValue() const {
    if (actionKind == Kind::custom) {
        return QStringLiteral("custom-") + uuidText(customUuid);
    }
    return QString::fromLatin1(row(actionKind).raw);
}

QString ActionID::resourceName() const {
    if (actionKind == Kind::custom) {
        return rawValue();
    }
    return QString::fromLatin1(row(actionKind).resource);
}

QString ActionID::titleKey() const { return QString::fromLatin1(row(actionKind).titleKey); }

QString ActionID::defaultTitle() const { return QString::fromUtf8(row(actionKind).defaultTitle); }

size_t qHash(const ActionID &action, size_t seed) {
    return action.isCustom() ? qHashMulti(seed, int(action.kind()), action.uuid()) : qHash(int(action.kind()), seed);
}

QList<ActionID> builtInActions() {
    return {ActionID::water(), ActionID::eyeMask(), ActionID::fruit(), ActionID::stretch()};
}

Result<ActionID, ActionPackageError> decodeActionID(const QString &raw) {
    if (auto action = ActionID::fromRawValue(raw)) {
        return *action;
    }
    return ActionPackageError::invalidManifest;
}

QString rawValue(ActionEnding ending) {
    return ending == ActionEnding::stay ? QStringLiteral("stay") : QStringLiteral("dismiss");
}

std::optional<ActionEnding> actionEndingFromRaw(const QString &raw) {
    if (raw == QLatin1String("stay")) {
        return ActionEnding::stay;
    }
    if (raw == QLatin1String("dismiss")) {
        return ActionEnding::dismiss;
    }
    return std::nullopt;
}
