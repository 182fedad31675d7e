#include "FakeMedia.h"

#include "platform/Log.h"
#include "presentation/VideoLayerView.h"
#include "support/LogCapture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

namespace {

QImage stillImage() {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    return image;
}

void deliverQueued() {
    QCoreApplication::sendPostedEvents();
}

// One view on the fake backend, its intro lasting two seconds unless a case says otherwise.
struct Harness {
    explicit Harness(bool idle, bool hold, bool finish, double introDuration = 2.0) {
        backend.durationForNewItems = introDuration;
        video.url = "/media/intro.mov";
        if (idle) {
            video.idleURL = QString("/media/idle.mov");
        }
        if (hold) {
            video.holdStill = stillImage();
        }
        if (finish) {
            video.onFinished = [this] { ++finishedCalls; };
        }
        view = std::make_unique<VideoLayerView>(video, backend);
    }
    FakePlayer &intro() { return *backend.players.at(0); }
    FakePlayer &idle() { return *backend.players.at(1); }

    LogCapture log;
    FakeMediaBackend backend;
    ReminderVideo video;
    int finishedCalls = 0;
    std::unique_ptr<VideoLayerView> view;
};

struct ModeCase {
    const char *name;
    bool idle, hold, finish;
    bool timerExpected, observerExpected, looperExpected;
    const char *logLine;
};

class VideoModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(VideoModes, SetUpChoosesTheModeAndStartsTheIntro) {
    const ModeCase &c = GetParam();
    Harness h(c.idle, c.hold, c.finish);
    const auto state = h.view->layerState();
    EXPECT_EQ(state.nearEndTimerRunning, c.timerExpected);
    EXPECT_EQ(h.backend.runningTimers(), c.timerExpected ? 1 : 0);
    EXPECT_EQ(state.observingEnd, c.observerExpected);
    EXPECT_EQ(state.hasLooper, c.looperExpected);
    EXPECT_EQ(h.backend.loopersMade, c.looperExpected ? 1 : 0);
    if (c.timerExpected) {
        EXPECT_DOUBLE_EQ(h.backend.timerPeriods().at(0), 0.025);
    }
    EXPECT_TRUE(h.intro().playing);
    EXPECT_FALSE(h.idle().playing); // prepared, not started
    EXPECT_TRUE(h.intro().muted);
    EXPECT_TRUE(h.idle().muted);
    EXPECT_EQ(h.intro().actionAtEnd, ActionAtItemEnd::pause);
    ASSERT_EQ(h.intro().items.size(), 1u);
    EXPECT_EQ(h.intro().items[0]->path(), "/media/intro.mov");
    EXPECT_EQ(h.idle().items.size(), c.looperExpected ? 3u : 0u);
    if (c.looperExpected) {
        EXPECT_EQ(h.idle().actionAtEnd, ActionAtItemEnd::advance);
    }
    EXPECT_FALSE(state.introHidden);
    EXPECT_TRUE(state.idleHidden);
    EXPECT_TRUE(state.holdHidden);
    EXPECT_EQ(h.log.lines, QStringList{c.logLine});
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VideoModes,
    ::testing::Values(
        ModeCase{"plain", false, false, false, false, false, false, "Restova playing intro.mov, idle: none"},
        ModeCase{"hold", false, true, false, true, true, false, "Restova playing intro.mov, idle: none"},
        ModeCase{"idle", true, false, false, true, true, true, "Restova playing intro.mov, idle: idle.mov"},
        ModeCase{"idleWithImage", true, true, false, true, true, true, "Restova playing intro.mov, idle: idle.mov"},
        ModeCase{"finish", false, false, true, false, true, false, "Restova playing intro.mov, idle: none"},
        ModeCase{"finishBeatsIdle", true, true, true, false, true, false, "Restova playing intro.mov, idle: idle.mov"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VideoFinishMode, CallsOnFinishedOnceWhenTheIntroEnds) {
    Harness h(true, false, true);
    h.backend.advance(1.95);
    deliverQueued();
    EXPECT_EQ(h.finishedCalls, 0); // no near-end check in finish mode
    h.intro().announceEnd();
    h.intro().announceEnd();
    deliverQueued();
    EXPECT_EQ(h.finishedCalls, 1);
    EXPECT_FALSE(h.idle().playing);
}

TEST(VideoFinishMode, IgnoresTheEndOfAnotherItem) {
    Harness h(false, false, true);
    h.intro().items.insert(h.intro().items.begin(), std::make_shared<FakeItem>("/media/other.mov"));
    h.intro().announceEnd();
    deliverQueued();
    EXPECT_EQ(h.finishedCalls, 0);
}

TEST(VideoFinishMode, ClosureMayDestroyTheView) {
    int calls = 0;
    ReminderVideo video;
    video.url = "/media/intro.mov";
    std::unique_ptr<VideoLayerView> view;
    video.onFinished = [&] {
        ++calls;
        view.reset();
    };
    FakeMediaBackend backend;
    view = std::make_unique<VideoLayerView>(video, backend);
    backend.players.at(0)->announceEnd();
    deliverQueued();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(backend.playersAlive, 0);
}

TEST(VideoPlainMode, KeepsTheLastIntroFrame) {
    Harness h(false, false, false);
    h.backend.advance(3.0);
    h.intro().announceEnd();
    deliverQueued();
    const auto state = h.view->layerState();
    EXPECT_FALSE(state.introHidden);
    EXPECT_TRUE(state.holdHidden);
    EXPECT_EQ(h.backend.runningTimers(), 0);
}

TEST(VideoHoldMode, ShowsTheImageAtTheFirstCheckFrom150MillisecondsBeforeTheEnd) {
    Harness h(false, true, false);
    h.backend.advance(1.84); // timer fires at 1.825: 0.175 s left
    EXPECT_TRUE(h.view->layerState().holdHidden);
    h.backend.advance(0.02); // fires at 1.85: exactly 0.15 s left
    auto state = h.view->layerState();
    EXPECT_FALSE(state.holdHidden);
    EXPECT_TRUE(state.introHidden);
    EXPECT_FALSE(state.nearEndTimerRunning);
    EXPECT_EQ(h.backend.runningTimers(), 0);
    EXPECT_FALSE(h.intro().playing);
    EXPECT_NEAR(h.intro().currentTime(), 1.85, 1e-6);

    h.intro().announceEnd(); // a later end changes nothing
    deliverQueued();
    state = h.view->layerState();
    EXPECT_FALSE(state.holdHidden);
    EXPECT_TRUE(state.introHidden);
}

struct UnknownDuration {
    const char *name;
    double duration;
};

class VideoHoldWithoutDuration : public ::testing::TestWithParam<UnknownDuration> {};

TEST_P(VideoHoldWithoutDuration, OnlyTheEndNotificationShowsTheImage) {
    Harness h(false, true, false, GetParam().duration);
    h.backend.advance(5.0);
    EXPECT_TRUE(h.view->layerState().holdHidden);
    EXPECT_TRUE(h.view->layerState().nearEndTimerRunning);
    h.intro().announceEnd();
    deliverQueued();
    EXPECT_FALSE(h.view->layerState().holdHidden);
    EXPECT_FALSE(h.view->layerState().nearEndTimerRunning);
}

INSTANTIATE_TEST_SUITE_P(Durations, VideoHoldWithoutDuration,
                         ::testing::Values(UnknownDuration{"notYetKnown", std::numeric_limits<double>::quiet_NaN()},
                                           UnknownDuration{"indefinite", std::numeric_limits<double>::infinity()},
                                           UnknownDuration{"zero", 0.0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(VideoIdleMode, SwitchesWhenTheIdleLayerBecomesReady) {
    Harness h(true, true, false);
    h.backend.advance(1.86);
    auto state = h.view->layerState();
    ASSERT_TRUE(state.switchingToIdle);
    EXPECT_FALSE(state.idleHidden);
    EXPECT_EQ(state.idleOpacity, 0.0);
    EXPECT_FALSE(state.introHidden);
    EXPECT_TRUE(state.holdHidden);
    EXPECT_TRUE(h.idle().playing);
    EXPECT_FALSE(h.intro().playing);
    EXPECT_FALSE(state.nearEndTimerRunning);
    EXPECT_TRUE(state.readyTimerRunning);
    EXPECT_DOUBLE_EQ(h.backend.timerPeriods().back(), 0.01);
    EXPECT_EQ(h.log.count("Restova switched to looping idle video, queued: 3"), 1);

    h.intro().announceEnd(); // the end after the near-end check is ignored
    deliverQueued();
    EXPECT_EQ(h.log.count("Restova switched"), 1);

    h.backend.advance(0.035);
    EXPECT_FALSE(h.view->layerState().introHidden);
    h.idle().makeReady();
    h.backend.advance(0.01);
    state = h.view->layerState();
    EXPECT_TRUE(state.introHidden);
    EXPECT_EQ(state.idleOpacity, 1.0);
    EXPECT_TRUE(state.holdHidden); // the image that comes with an idle video is never shown
    EXPECT_FALSE(state.readyTimerRunning);
    EXPECT_EQ(h.intro().itemCount(), 0);
    EXPECT_EQ(h.backend.runningTimers(), 0);
}

TEST(VideoIdleMode, EndNotificationAloneStartsTheSwitch) {
    Harness h(true, false, false, std::numeric_limits<double>::quiet_NaN());
    h.backend.advance(4.0);
    EXPECT_FALSE(h.view->layerState().switchingToIdle);
    h.intro().announceEnd();
    deliverQueued();
    EXPECT_TRUE(h.view->layerState().switchingToIdle);
    EXPECT_TRUE(h.idle().playing);
}

TEST(VideoIdleMode, GivesUpAfterTwoSecondsAndKeepsTheIntroFrame) {
    Harness h(true, false, false);
    h.backend.advance(1.85);
    ASSERT_TRUE(h.view->layerState().switchingToIdle);
    h.backend.advance(1.98);
    EXPECT_TRUE(h.view->layerState().readyTimerRunning);
    EXPECT_EQ(h.log.count("Restova idle video did not become ready"), 0);
    h.backend.advance(0.03);
    auto state = h.view->layerState();
    EXPECT_FALSE(state.readyTimerRunning);
    EXPECT_TRUE(state.idleHidden);
    EXPECT_FALSE(state.introHidden);
    EXPECT_TRUE(state.switchingToIdle);
    EXPECT_FALSE(h.idle().playing);
    EXPECT_EQ(h.intro().itemCount(), 1);
    EXPECT_EQ(h.log.count("Restova idle video did not become ready; keeping intro frame"), 1);

    h.idle().makeReady(); // too late, and no second attempt
    h.intro().announceEnd();
    deliverQueued();
    h.backend.advance(3.0);
    EXPECT_TRUE(h.view->layerState().idleHidden);
    EXPECT_EQ(h.log.count("Restova switched"), 1);
    EXPECT_EQ(h.log.count("Restova idle video did not become ready"), 1);
}

struct TeardownCase {
    const char *name;
    bool idle, hold, finish;
    double runFor;   // seconds before the view is released
    bool endPending; // an end notification is queued but not delivered when the view goes
};

class VideoTeardown : public ::testing::TestWithParam<TeardownCase> {};

TEST_P(VideoTeardown, StopsTimersPlayersAndTheObserver) {
    const TeardownCase &c = GetParam();
    Harness h(c.idle, c.hold, c.finish);
    h.backend.advance(c.runFor);
    if (c.endPending) {
        h.intro().announceEnd();
    }
    h.view.reset();
    EXPECT_EQ(h.backend.runningTimers(), 0);
    EXPECT_EQ(h.backend.playersAlive, 0);
    EXPECT_EQ(h.backend.playersDestroyedPlaying, 0);
    deliverQueued();
    h.backend.advance(5.0);
    EXPECT_EQ(h.finishedCalls, 0);
    EXPECT_EQ(h.log.count("Restova switched"), c.runFor >= 1.85 && c.idle && !c.finish ? 1 : 0);
    EXPECT_EQ(h.log.count("Restova idle video"), 0);
}

INSTANTIATE_TEST_SUITE_P(States, VideoTeardown,
                         ::testing::Values(TeardownCase{"finishDuringIntro", false, false, true, 1.0, false},
                                           TeardownCase{"finishWithEndQueued", false, false, true, 2.0, true},
                                           TeardownCase{"holdDuringIntro", false, true, false, 1.0, true},
                                           TeardownCase{"held", false, true, false, 1.9, false},
                                           TeardownCase{"idleDuringIntro", true, false, false, 1.0, false},
                                           TeardownCase{"switching", true, false, false, 1.9, false},
                                           TeardownCase{"plain", false, false, false, 2.5, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct GeometryCase {
    const char *name;
    QSizeF image;
    QRectF bounds;
    bool fill;
    QRectF expected;
};

class LayerGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(LayerGeometry, FillCropsAndFitLetterboxes) {
    const GeometryCase &c = GetParam();
    const QRectF rect = layerImageRect(c.image, c.bounds, c.fill);
    EXPECT_NEAR(rect.x(), c.expected.x(), 1e-9);
    EXPECT_NEAR(rect.y(), c.expected.y(), 1e-9);
    EXPECT_NEAR(rect.width(), c.expected.width(), 1e-9);
    EXPECT_NEAR(rect.height(), c.expected.height(), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerGeometry,
    ::testing::Values(GeometryCase{"wideInSquarishFill",
                                   {1600, 900},
                                   {0, 0, 800, 600},
                                   true,
                                   {-133.33333333333334, 0, 1066.6666666666667, 600}},
                      GeometryCase{"wideInSquarishFit", {1600, 900}, {0, 0, 800, 600}, false, {0, 75, 800, 450}},
                      GeometryCase{"sameShape", {1920, 1080}, {0, 0, 2560, 1440}, true, {0, 0, 2560, 1440}},
                      GeometryCase{"tallInWideFit", {100, 200}, {0, 0, 400, 100}, false, {175, 0, 50, 100}}),
    [](const auto &info) { return std::string(info.param.name); });

struct PartCase {
    const char *name;
    QSize frame;
    QRect part;
    QRectF bounds;
    bool fill;
    QRectF expected;
};

class LayerPart : public ::testing::TestWithParam<PartCase> {};

// A crop lands where the same pixels of the whole frame land.
TEST_P(LayerPart, PlacesACropAsTheWholeFrameWouldPlaceIt) {
    const PartCase &c = GetParam();
    const QRectF rect = layerPartRect(c.frame, c.part, c.bounds, c.fill);
    EXPECT_NEAR(rect.x(), c.expected.x(), 1e-9);
    EXPECT_NEAR(rect.y(), c.expected.y(), 1e-9);
    EXPECT_NEAR(rect.width(), c.expected.width(), 1e-9);
    EXPECT_NEAR(rect.height(), c.expected.height(), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerPart,
    ::testing::Values(PartCase{"sameSize", {1920, 1080}, {1500, 700, 200, 300}, {0, 0, 1920, 1080}, true,
                               {1500, 700, 200, 300}},
                      PartCase{"doubled", {1920, 1080}, {1500, 700, 200, 300}, {0, 0, 3840, 2160}, true,
                               {3000, 1400, 400, 600}},
                      // 1600x900 filling 800x600: scale 2/3, the frame starts 133.3 px left of the bounds.
                      PartCase{"croppedSides", {1600, 900}, {800, 450, 300, 150}, {0, 0, 800, 600}, true,
                               {-133.33333333333334 + 800.0 * 2 / 3, 300, 200, 100}},
                      // The same frame fitted: scale 1/2, letterboxed 75 px from the top.
                      PartCase{"letterboxed", {1600, 900}, {800, 450, 300, 150}, {0, 0, 800, 600}, false,
                               {400, 300, 150, 75}},
                      PartCase{"noFrame", {0, 0}, {1, 1, 2, 2}, {0, 0, 800, 600}, true, {0, 0, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

struct HeldCase {
    const char *name;
    double heldAt; // seconds into the scene; the intro lasts two
    bool introPlays;
};

class VideoHeld : public ::testing::TestWithParam<HeldCase> {};

// Held, nothing plays and no timer runs; released, the same player plays on from where it stopped, and the intro
// is not started again.
TEST_P(VideoHeld, StopsEveryPlayerAndTimerAndPlaysOnWhereItStopped) {
    const HeldCase &c = GetParam();
    Harness h(true, true, false);
    h.backend.advance(c.heldAt);
    if (!c.introPlays) {
        h.idle().makeReady();
        h.backend.advance(0.02);
        ASSERT_TRUE(h.view->layerState().introHidden);
    }
    FakePlayer &playing = c.introPlays ? h.intro() : h.idle();
    ASSERT_TRUE(playing.playing);
    const double position = playing.currentTime();
    const int playCalls = playing.playCalls;

    h.view->setHeld(true);
    EXPECT_TRUE(h.view->layerState().held);
    EXPECT_FALSE(h.intro().playing);
    EXPECT_FALSE(h.idle().playing);
    EXPECT_EQ(h.backend.runningTimers(), 0);
    h.backend.advance(600);
    EXPECT_NEAR(playing.currentTime(), position, 1e-9) << "time stands still while held";
    EXPECT_FALSE(h.view->layerState().switchingToIdle && c.introPlays) << "the intro ended while held";

    h.view->setHeld(false);
    EXPECT_TRUE(playing.playing);
    EXPECT_EQ(playing.playCalls, playCalls + 1);
    EXPECT_FALSE((c.introPlays ? h.idle() : h.intro()).playing);
    EXPECT_EQ(h.view->layerState().nearEndTimerRunning, c.introPlays);
    EXPECT_EQ(h.intro().items.size(), c.introPlays ? 1u : 0u) << "the intro is not queued again";
    h.backend.advance(0.5);
    EXPECT_NEAR(playing.currentTime(), position + 0.5, 1e-9);
    if (c.introPlays) {
        h.backend.advance(2.0 - position - 0.5);
        EXPECT_TRUE(h.view->layerState().switchingToIdle) << "the intro's end still switches to the loop";
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, VideoHeld,
                         ::testing::Values(HeldCase{"duringTheIntro", 0.7, true},
                                           HeldCase{"duringTheIdleLoop", 1.9, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
