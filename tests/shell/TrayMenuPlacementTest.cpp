#include "shell/TrayMenuPlacement.h"

#include <gtest/gtest.h>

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
    const QPoint at = c.icon.isValid() ? trayMenuPosition(c.icon, c.screen, c.available, menu)
                                       : trayMenuCorner(c.screen, c.available, menu);
    EXPECT_EQ(at, c.expected);
    EXPECT_TRUE(c.screen.contains(QRect(at, menu))) << "the menu leaves the screen";
    EXPECT_NE(QRect(at, menu).center(), c.screen.center());
}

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

} // namespace
