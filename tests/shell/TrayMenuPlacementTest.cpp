/*
 * Checks where the tray menu opens, using a fixed menu size of 200 by 300. The first table has the
 * screen and its free area as rectangles: trayMenuPosition starts from the icon, and
 * trayMenuCorner does without one. The second feeds trayMenuPositionFromSurvey, which goes by the
 * pointer and the size of the free area, and gives no position when no output holds the pointer.
 * Both also check that the whole menu stays on its screen.
 */
#include "shell/TrayMenuPlacement.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct PlacementCase {
    const char *name;
    QRect icon;
    QRect screen;
    QRect available;
    QPoint expected;
};

const QSize menu(200, 300);

class TrayMenuPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(TrayMenuPlacementTest, opensAtTheIconOrThePanelsEdgeNeverTheCentre) {
    const PlacementCase &c = GetParam();
    // A default QRect is not valid, so the cases without an icon take the corner route.
    const QPoint at = c.icon.isValid() ? trayMenuPosition(c.icon, c.screen, c.available, menu)
                                       : trayMenuCorner(c.screen, c.available, menu);
    EXPECT_EQ(at, c.expected);
    EXPECT_TRUE(c.screen.contains(QRect(at, menu))) << "the menu leaves the screen";
    EXPECT_NE(QRect(at, menu).center(), c.screen.center());
}

// Near the right edge the menu moves left to fit: the icon at 1200 gives 1280 - 200 = 1080. Above
// a bottom panel it ends where the free area does, 696 - 300 = 396. With neither icon nor panel it
// goes to the bottom right corner, where y is 720 - 300 = 420.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayMenuPlacementTest,
    ::testing::Values(
        PlacementCase{"iconInATopPanel", QRect(1200, 0, 24, 24), QRect(0, 0, 1280, 720), QRect(0, 24, 1280, 696),
                      QPoint(1080, 24)},
        PlacementCase{"iconInABottomPanel", QRect(600, 696, 24, 24), QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 696),
                      QPoint(600, 396)},
        PlacementCase{"iconOnTheSecondScreen", QRect(2500, 0, 24, 24), QRect(1280, 0, 1280, 720),
                      QRect(1280, 30, 1280, 690), QPoint(2360, 30)},
        PlacementCase{"noIconTopPanel", QRect(), QRect(0, 0, 1280, 720), QRect(0, 30, 1280, 690), QPoint(1080, 30)},
        PlacementCase{"noIconBottomPanel", QRect(), QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 690), QPoint(1080, 390)},
        PlacementCase{"noIconLeftPanel", QRect(), QRect(0, 0, 1280, 720), QRect(48, 0, 1232, 720), QPoint(48, 420)},
        PlacementCase{"noIconRightPanel", QRect(), QRect(0, 0, 1280, 720), QRect(0, 0, 1232, 720), QPoint(1032, 420)},
        PlacementCase{"noIconNoPanelKnown", QRect(), QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 720), QPoint(1080, 420)},
        PlacementCase{"offsetScreenNoPanel", QRect(), QRect(1280, 0, 1280, 720), QRect(1280, 0, 1280, 720),
                      QPoint(2360, 420)}),
    [](const auto &info) { return std::string(info.param.name); });

// What the compositor told: the pointer's output, the room panels leave there, and the pointer.
struct SurveyCase {
    const char *name;
    // A size does not tell on which side the room was taken, so the pointer has to settle it. With
    // 694 of 720 rows free, a pointer at y 12 means a bar at the top, and one at y 708 a bar at
    // the bottom.
    std::vector<OutputSurvey> outputs;
    std::optional<QPoint> expected;
};

class TrayMenuSurveyTest : public ::testing::TestWithParam<SurveyCase> {};

TEST_P(TrayMenuSurveyTest, opensBesideThePanelUnderThePointer) {
    const SurveyCase &c = GetParam();
    const std::optional<QPoint> at = trayMenuPositionFromSurvey(c.outputs, menu);
    ASSERT_EQ(at.has_value(), c.expected.has_value());
    if (!at) {
        return;
    }
    EXPECT_EQ(*at, *c.expected);
    // Each case that expects a position has an output with the pointer, so this search finds one.
    const auto under = std::find_if(c.outputs.begin(), c.outputs.end(), [](const auto &o) { return o.pointer; });
    EXPECT_TRUE(under->output.contains(QRect(*at, menu))) << "the menu leaves the pointer's output";
}

// The two outputs share one coordinate space, so places on the right one start at x 1280.
const QRect left(0, 0, 1280, 720);
const QRect right(1280, 0, 1280, 720);

// A left dock takes 1280 - 1232 = 48, so the menu opens at x 48 and keeps the pointer's y of 400.
// Where no room is reserved or no size is known, the menu opens beside the pointer itself: y 8
// gives 9, and y 715 gives 715 - 300 = 415.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayMenuSurveyTest,
    ::testing::Values(
        // A bar of 26 at the top: below it, by the pointer, pushed left to stay whole.
        SurveyCase{
            "topBar", {{left, QSize(1280, 694), QPoint(1262, 12)}, {right, QSize(1280, 694), {}}}, QPoint(1080, 26)},
        SurveyCase{"topBarPointerMidway", {{left, QSize(1280, 694), QPoint(600, 12)}}, QPoint(600, 26)},
        SurveyCase{"bottomBar", {{left, QSize(1280, 694), QPoint(1262, 708)}}, QPoint(1080, 394)},
        SurveyCase{"barOnTheSecondOutput",
                   {{left, QSize(1280, 694), {}}, {right, QSize(1280, 694), QPoint(2500, 5)}},
                   QPoint(2360, 26)},
        SurveyCase{"leftDock", {{left, QSize(1232, 720), QPoint(20, 400)}}, QPoint(48, 400)},
        SurveyCase{"rightDock", {{left, QSize(1232, 720), QPoint(1260, 100)}}, QPoint(1032, 100)},
        // A panel that reserves no room: the edge nearest the pointer.
        SurveyCase{"panelReservesNothing", {{left, QSize(1280, 720), QPoint(700, 8)}}, QPoint(700, 9)},
        SurveyCase{"freeAreaNotTold", {{left, QSize(), QPoint(700, 715)}}, QPoint(700, 415)},
        SurveyCase{"pointerNowhere", {{left, QSize(1280, 694), {}}, {right, QSize(1280, 694), {}}}, std::nullopt},
        SurveyCase{"noOutputs", {}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
