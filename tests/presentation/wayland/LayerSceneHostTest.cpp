#include "desktop/wayland/LayerSceneHost.h"
#include "desktop/wayland/WaylandConnection.h"
#include "support/fakes/FakeSceneHost.h"
#include "support/VideoFixtures.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <wayland-client.h>

#include <map>

// The layer-shell scene host on a real compositor (tests/support/session.sh --layer-sway): two outputs, the
// first at scale 2. Only the full-display video panels go to layer surfaces; everything else to the windows.
namespace {

struct Painted {
    QSize size;
    int scale = 0;
    int frames = 0;
};

class LayerSceneHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection = WaylandConnection::shared();
        ASSERT_TRUE(connection) << "no compositor at WAYLAND_DISPLAY";
        ASSERT_TRUE(connection->layerShell()) << "the compositor offers no zwlr_layer_shell_v1";
        ASSERT_TRUE(waitUntil([&] { return connection->outputs().size() == 2; }, 10000, 20));
        // The displays as an X11 client would list them: its own names, the compositor's logical layout.
        windows.displays.clear();
        int index = 0;
        for (const WaylandOutput *output : connection->outputs()) {
            windows.displays << ScreenInfo{QStringLiteral("XWAYLAND%1").arg(index++), output->logical, 1.0};
        }
        // Moving, so that every frame differs from the one on screen and is painted.
        FixtureVideo moving;
        moving.moving = true;
        ASSERT_EQ(writeFixtureVideo(directory.filePath(QStringLiteral("intro.mov")), moving), std::nullopt);
        host = std::make_unique<LayerSceneHost>(connection, windows, std::chrono::seconds(30));
        host->onFramePainted = [this](const ScreenInfo &screen, QSize size, int scale) {
            Painted &record = painted[screen.name];
            record.size = size;
            record.scale = scale;
            ++record.frames;
        };
    }

    PanelContent video() const {
        PanelContent content;
        content.videoPath = directory.filePath(QStringLiteral("intro.mov"));
        content.dismiss = [] {};
        return content;
    }

    std::vector<std::unique_ptr<Panel>> openVideoScene() {
        std::vector<std::unique_ptr<Panel>> panels;
        for (const ScreenInfo &screen : host->screens()) {
            PanelContent content = video();
            content.size = screen.frame.size();
            panels.push_back(host->openPanel(screen, screen.frame, true, content));
        }
        return panels;
    }

    QTemporaryDir directory;
    std::shared_ptr<WaylandConnection> connection;
    FakeSceneHost windows;
    std::unique_ptr<LayerSceneHost> host;
    std::map<QString, Painted> painted;
};

TEST_F(LayerSceneHostTest, paintsTheVideoOnEveryOutputAtItsSizeAndScale) {
    auto panels = openVideoScene();
    EXPECT_TRUE(windows.opened.empty()) << "a video panel became a window";
    ASSERT_TRUE(waitUntil([&] {
        return painted.size() == 2 && painted["XWAYLAND0"].frames >= 3 && painted["XWAYLAND1"].frames >= 3;
    }, 10000, 20)) << "frames did not keep coming on both outputs";
    EXPECT_EQ(host->screens()[1].frame, QRect(640, 0, 1280, 720)) << "the outputs' logical layout";
    EXPECT_EQ(painted["XWAYLAND0"].size, QSize(640, 360));
    EXPECT_EQ(painted["XWAYLAND0"].scale, 2);
    EXPECT_EQ(painted["XWAYLAND1"].size, QSize(1280, 720));
    EXPECT_EQ(painted["XWAYLAND1"].scale, 1);

    for (auto &panel : panels) {
        panel->close();
    }
    const int framesAtClose = painted["XWAYLAND0"].frames + painted["XWAYLAND1"].frames;
    waitUntil([] { return false; }, 300, 20);
    EXPECT_EQ(painted["XWAYLAND0"].frames + painted["XWAYLAND1"].frames, framesAtClose)
        << "a closed panel kept painting";
    EXPECT_TRUE(connection->isConnected()) << "the compositor ended the connection (a protocol error)";
}

TEST_F(LayerSceneHostTest, readiedSurfacesAreTakenByTheSceneAndTheCardStaysAWindow) {
    host->prepareDisplayPanels();
    host->prepareDisplayPanels(); // the tick asks again each second: still one per output
    EXPECT_EQ(host->preparedCount(), 2);
    ASSERT_TRUE(connection->roundtrip());
    waitUntil([] { return false; }, 200, 20);

    auto panels = openVideoScene();
    EXPECT_EQ(host->preparedCount(), 0) << "the scene did not take the readied surfaces";
    ASSERT_TRUE(waitUntil([&] { return painted["XWAYLAND0"].frames > 0 && painted["XWAYLAND1"].frames > 0; }, 10000, 20));
    panels.clear();

    // The card takes its own clicks: it is one of the program's windows.
    PanelContent card = video();
    card.videoPath.reset();
    card.size = QSize(420, 340);
    const ScreenInfo screen = host->screens().first();
    auto cardPanel = host->openPanel(screen, QRect(QPoint(0, 0), card.size), false, card);
    ASSERT_EQ(windows.opened.size(), 1u);
    EXPECT_FALSE(windows.last().content.videoPath.has_value());
    cardPanel->close();
    EXPECT_TRUE(connection->isConnected());
}

// Other clients in the program (presence) bind their globals on this same connection.
TEST_F(LayerSceneHostTest, theConnectionListsAndBindsFurtherGlobals) {
    EXPECT_TRUE(connection->hasGlobal("wl_seat"));
    EXPECT_GE(connection->globalVersion("zwlr_layer_shell_v1"), 1u);
    EXPECT_FALSE(connection->hasGlobal("restova_absent_v1"));
    EXPECT_EQ(connection->globalVersion("restova_absent_v1"), 0u);
    static const wl_interface absent = {"restova_absent_v1", 1, 0, nullptr, 0, nullptr};
    EXPECT_EQ(connection->bind(&absent, 1), nullptr);

    const std::vector<wl_seat *> &seats = connection->seats();
    ASSERT_EQ(seats.size(), 1u);
    EXPECT_EQ(&connection->seats(), &seats) << "seats are bound once and shared";
    auto *output = connection->bind<wl_output>(&wl_output_interface, 2);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(wl_output_get_version(output), 2u) << "bound above the version asked for";
    wl_output_destroy(output);
    EXPECT_TRUE(connection->roundtrip()) << "a bind broke the connection";
    for (const WaylandOutput *described : connection->outputs()) {
        EXPECT_TRUE(described->name.startsWith(QLatin1String("HEADLESS-"))) << described->name.toStdString();
    }
}

} // namespace
