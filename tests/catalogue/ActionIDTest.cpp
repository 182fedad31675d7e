#include "catalogue/ActionID.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

const QString upperUuid = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const QString lowerUuid = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

struct RawCase {
    const char *name;
    QString raw;
    std::optional<QString> rawValueBack; // nothing: no action
};

class ActionIDFromRaw : public ::testing::TestWithParam<RawCase> {};

TEST_P(ActionIDFromRaw, ConstructsExactlyTheNamedActions) {
    const RawCase &c = GetParam();
    const auto action = ActionID::fromRawValue(c.raw);
    ASSERT_EQ(action.has_value(), c.rawValueBack.has_value()) << qPrintable(c.raw);
    if (action) {
        EXPECT_EQ(action->rawValue(), *c.rawValueBack);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActionIDFromRaw,
    ::testing::Values(RawCase{"water", "water", QStringLiteral("water")},
                      RawCase{"eyeMask", "eyeMask", QStringLiteral("eyeMask")},
                      RawCase{"fruit", "fruit", QStringLiteral("fruit")},
                      RawCase{"stretch", "stretch", QStringLiteral("stretch")},
                      RawCase{"capitalised", "Water", std::nullopt},
                      RawCase{"leadingSpace", " water", std::nullopt},
                      RawCase{"resourceName", "mask", std::nullopt},
                      RawCase{"trailingSpace", "eyeMask ", std::nullopt},
                      RawCase{"lowerCaseEyemask", "eyemask", std::nullopt},
                      RawCase{"empty", "", std::nullopt},
                      RawCase{"customLower", "custom-" + lowerUuid, "custom-" + lowerUuid},
                      RawCase{"customUpperIsLowered", "custom-" + upperUuid, "custom-" + lowerUuid},
                      RawCase{"customAlone", "custom-", std::nullopt},
                      RawCase{"customNoHyphens", "custom-3f2504e04f8941d39a0c0305e82c3301", std::nullopt},
                      RawCase{"customExtraCharacter", "custom-" + lowerUuid + "0", std::nullopt},
                      RawCase{"customBraces", "custom-{" + lowerUuid + "}", std::nullopt},
                      RawCase{"customNonHex", "custom-3g2504e0-4f89-41d3-9a0c-0305e82c3301", std::nullopt},
                      RawCase{"customHyphenMoved", "custom-3f2504e-04f89-41d3-9a0c-0305e82c3301", std::nullopt},
                      RawCase{"prefixCase", "Custom-" + lowerUuid, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ActionID, UpperAndLowerCaseUuidsAreOneIdentity) {
    const auto upper = ActionID::fromRawValue("custom-" + upperUuid);
    const auto lower = ActionID::fromRawValue("custom-" + lowerUuid);
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(qHash(*upper), qHash(*lower));
    EXPECT_EQ(QSet<ActionID>({*upper, *lower}).size(), 1);
    EXPECT_EQ(upper->rawValue().size(), 43);
}

TEST(ActionID, IdentityAgreesWithTheRawValue) {
    QList<ActionID> actions = builtInActions();
    actions << ActionID::custom(QUuid::fromString(lowerUuid)) << ActionID::custom(QUuid::createUuid())
            << ActionID::custom(QUuid());
    for (const ActionID &a : actions) {
        for (const ActionID &b : actions) {
            const bool sameText = a.rawValue() == b.rawValue();
            EXPECT_EQ(a == b, sameText) << qPrintable(a.rawValue()) << " / " << qPrintable(b.rawValue());
            if (sameText) {
                EXPECT_EQ(qHash(a, 7), qHash(b, 7));
            }
        }
    }
    EXPECT_EQ(QSet<ActionID>(actions.begin(), actions.end()).size(), actions.size());
}

TEST(ActionID, ResourceNameDiffersOnlyForEyeMask) {
    for (const ActionID &action : builtInActions()) {
        if (action == ActionID::eyeMask()) {
            EXPECT_EQ(action.resourceName(), "mask");
        } else {
            EXPECT_EQ(action.resourceName(), action.rawValue());
        }
    }
    const ActionID custom = ActionID::custom(QUuid::fromString(lowerUuid));
    EXPECT_EQ(custom.resourceName(), custom.rawValue());
}

TEST(ActionID, BuiltInOrderIsFixed) {
    const QList<ActionID> expected = {ActionID::water(), ActionID::eyeMask(), ActionID::fruit(),
                                      ActionID::stretch()};
    EXPECT_EQ(builtInActions(), expected);
}

TEST(ActionID, DecodingAStringThatNamesNoActionIsInvalidManifest) {
    const auto bad = decodeActionID(QStringLiteral("eyemask"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), ActionPackageError::invalidManifest);
    const auto good = decodeActionID(QStringLiteral("eyeMask"));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), ActionID::eyeMask());
}

TEST(ActionID, EndingsRoundTripAndRejectOthers) {
    for (ActionEnding ending : {ActionEnding::stay, ActionEnding::dismiss}) {
        EXPECT_EQ(actionEndingFromRaw(rawValue(ending)), ending);
    }
    EXPECT_FALSE(actionEndingFromRaw("Stay").has_value());
    EXPECT_FALSE(actionEndingFromRaw("leave").has_value());
}

} // namespace
