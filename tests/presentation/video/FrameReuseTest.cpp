#include "media/FfmpegMedia.h"
#include "media/FrameStream.h"
#include "media/PlayerWakes.h"
#include "media/PlaybackStatistics.h"
#include "presentation/VideoComposition.h"
#include "presentation/VideoLayerView.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <optional>
#include <sys/stat.h>

// Where playback saves work by reusing pictures: frames that repeat the one on screen are not repainted, only the
// changed part of the others is, and a looping file's frames are kept for its next pass. Each must never leave a
// wrong or stale picture on screen. Real files, encoded here with the ffmpeg command.
namespace {

// Encodes a QuickTime Animation video of a transparent 160 x 120 frame from a filter graph that writes [out].
void encode(const QString &file, const QString &graph, double seconds, int rate = 30) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-y", "-v", "error", "-filter_complex",
                  QString("color=c=black@0.0:s=160x120:r=%1:d=%2,format=rgba[desktop];").arg(rate).arg(seconds) + graph,
                  "-map", "[out]", "-c:v", "qtrle", "-pix_fmt", "argb", file});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().constData();
}

// A box that stands still for ten frames at a time, then steps on, over a small square that blinks every seven.
QString steppingVideo(const QDir &directory) {
    const QString file = directory.filePath("stepping.mov");
    encode(file,
           "color=c=orange:s=20x20:r=30:d=2,format=rgba[box];color=c=blue:s=4x4:r=30:d=2,format=rgba[blink];"
           "[desktop][box]overlay=x='20+20*floor(n/10)':y=50:format=auto[moved];"
           "[moved][blink]overlay=x=70:y=20:enable='lt(mod(n\\,7)\\,3)':format=auto,format=rgba[out]",
           2);
    return file;
}

// 30 frames a second for two seconds: a box, and a square beside it shown in frames 10-12 and 40-42 only, so the
// picture changes in frames 10, 13, 40 and 43, and the loop ends with the picture it starts with.
QString blinkingVideo(const QDir &directory) {
    const QString file = directory.filePath("blinking.mov");
    encode(file,
           "color=c=orange:s=20x20:r=30:d=2,format=rgba[box];color=c=blue:s=6x6:r=30:d=2,format=rgba[blink];"
           "[desktop][box]overlay=x=30:y=50:format=auto[still];"
           "[still][blink]overlay=x=70:y=20:enable='between(mod(n\\,30)\\,10\\,12)':format=auto,format=rgba[out]",
           2);
    return file;
}

// A still box of one colour.
QString boxVideo(const QDir &directory, const QString &name, const QString &colour, int size = 30) {
    const QString file = directory.filePath(name);
    encode(file,
           QString("color=c=%1:s=%2x%2:r=15:d=0.5,format=rgba[box];[desktop][box]overlay=40:30:format=auto,format=rgba"
                   "[out]")
               .arg(colour)
               .arg(size),
           0.5, 15);
    return file;
}

// The whole frame a player's current crop stands for.
QImage wholeFrame(const QImage &crop, const QRect &placement, const QSize &frameSize) {
    QImage image(frameSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!crop.isNull()) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(placement.topLeft(), crop);
    }
    return image;
}

TEST(RepeatedFrames, ThePartsRepaintedAlwaysAddUpToTheFrameOnScreen) {
    QTemporaryDir directory;
    const QString file = steppingVideo(QDir(directory.path()));
    FfmpegMediaBackend backend;
    auto player = backend.makeQueuePlayer();
    player->setActionAtItemEnd(ActionAtItemEnd::pause);
    // What a window shows that repaints only what each frameChanged names.
    QImage screen;
    int partial = 0, whole = 0, mismatches = 0;
    auto truth = [&] {
        return wholeFrame(player->currentFrame(), player->currentContentRect(), player->currentFrameSize());
    };
    QObject::connect(player.get(), &QueuePlayer::frameChanged, [&] {
        const QImage now = truth();
        const std::optional<QRegion> change = player->currentFrameChange();
        if (!change || screen.isNull()) {
            screen = now;
            ++whole;
        } else {
            QPainter painter(&screen);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect &part : *change) {
                painter.drawImage(part, now, part);
            }
            ++partial;
        }
        mismatches += screen != now;
    });
    bool ended = false;
    QObject::connect(player.get(), &QueuePlayer::itemDidPlayToEnd, [&] { ended = true; });
    const long repeatedBefore = playbackStatistics().framesRepeated;
    player->insertItem(backend.makeItem(file));
    player->play();
    // Between frameChanged signals the frame on screen must stay the player's current one.
    int checks = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!screen.isNull()) {
                mismatches += screen != truth();
                ++checks;
            }
            return ended;
        },
        6000, 5));
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(screen, truth()) << "the last frame";
    EXPECT_GT(checks, 20);
    EXPECT_GE(whole, 1);
    EXPECT_GE(partial, 10) << "frames that change a part of the picture repaint only that part";
    EXPECT_GE(playbackStatistics().framesRepeated - repeatedBefore, 10)
        << "frames that repeat the picture on screen are not repainted";
}

// Time that moves only when the test says, and the one wakeup the player asked for.
class FakePlayerClock final : public PlayerClock {
public:
    double now() const override { return time; }
    void wakeAfter(double seconds, std::function<void()> action) override {
        wakeAt = time + seconds;
        wake = std::move(action);
    }
    void cancelWake() override { wakeAt.reset(); }
    // Moves time to the wakeup and runs it.
    void fire() {
        time = *std::exchange(wakeAt, std::nullopt);
        ++fired;
        const std::function<void()> action = wake;
        action();
    }

    double time = 0;
    std::optional<double> wakeAt;
    int fired = 0;

private:
    std::function<void()> wake;
};

// Drives a player on the fake clock until fake time reaches `until`: each wakeup fires once the decoding thread's
// frames have arrived; the times of the wakeups and of the frames announced are recorded.
struct FakeTimeRun {
    std::vector<double> wakes;
    std::vector<double> frames;
};
FakeTimeRun runOnFakeClock(QueuePlayer &player, FakePlayerClock &clock, double until) {
    FakeTimeRun run;
    QObject::connect(&player, &QueuePlayer::frameChanged, [&] { run.frames.push_back(clock.time); });
    while (clock.time < until) {
        if (!waitUntil([&] { return clock.wakeAt.has_value(); }, 5000, 5)) {
            ADD_FAILURE() << "the player waits for nothing at " << clock.time;
            break;
        }
        spin(2); // frames the decoding thread has just queued arrive first
        if (clock.wakeAt && *clock.wakeAt > until + 1e-6) {
            clock.time = until;
            break;
        }
        if (clock.wakeAt) {
            run.wakes.push_back(*clock.wakeAt);
            clock.fire();
        }
    }
    QObject::disconnect(&player, &QueuePlayer::frameChanged, nullptr, nullptr);
    return run;
}

std::vector<double> within(const std::vector<double> &times, double from, double to) {
    std::vector<double> found;
    std::copy_if(times.begin(), times.end(), std::back_inserter(found),
                 [&](double t) { return t >= from - 1e-9 && t < to - 1e-9; });
    return found;
}

void expectTimes(const std::vector<double> &actual, const std::vector<double> &expected, const char *what) {
    ASSERT_EQ(actual.size(), expected.size()) << what << ": " << ::testing::PrintToString(actual);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << what << " " << i;
    }
}

// Between two frames that change the picture the player neither wakes nor announces a frame, the next moving
// frame comes on its own instant, and the seam of a loop that ends as it starts repaints nothing. So from the first
// pass on: the loop's frames are kept anyway, so its whole pass is decoded at once, not a few frames ahead.
TEST(Rests, AreSleptThroughAndTheNextMovingFrameIsOnTime) {
    QTemporaryDir directory;
    const QString file = blinkingVideo(QDir(directory.path()));
    FakePlayerClock clock;
    FfmpegMediaBackend backend;
    FfmpegQueuePlayer player(&clock);
    player.setActionAtItemEnd(ActionAtItemEnd::advance);
    const auto looper = backend.makeLooper(player, backend.makeItem(file));
    const long decodedBefore = playbackStatistics().framesDecoded;
    player.play();
    ASSERT_TRUE(waitUntil([&] { return !player.currentFrameSize().isEmpty(); }, 5000, 5));
    ASSERT_TRUE(waitUntil([&] { return playbackStatistics().framesDecoded - decodedBefore >= 60; }, 5000, 5))
        << "the first pass is decoded only as it plays";
    const long repeatedBefore = playbackStatistics().framesRepeated;
    // The first pass has decoded; the second and third replay its kept frames.
    const FakeTimeRun run = runOnFakeClock(player, clock, 6.0);
    for (const double pass : {0.0, 2.0, 4.0}) {
        SCOPED_TRACE(pass);
        const std::vector<double> moving{pass + 10 / 30.0, pass + 13 / 30.0, pass + 40 / 30.0, pass + 43 / 30.0};
        expectTimes(within(run.frames, pass, pass + 2), moving, "frames announced");
        std::vector<double> wakes = moving;
        wakes.push_back(pass + 2); // the seam
        expectTimes(within(run.wakes, pass + 1e-6, pass + 2 + 1e-6), wakes, "wakeups");
    }
    EXPECT_TRUE(within(run.frames, 4.0 + 13.5 / 30, 4.0 + 40 / 30.0).empty()) << "a frame in the rest";
    EXPECT_NEAR(player.currentTime(), 0, 1e-6) << "the third pass begins at the seam's instant";
    EXPECT_GE(playbackStatistics().framesRepeated - repeatedBefore, 3 * 52) << "the rests' frames count as shown";
}

// Two displays' players read one stream, their loops begun together or a few milliseconds apart (each begins when
// its own view is ready). While the first pass decodes, neither sleeps ahead of the other, which would let the
// decoder run past the one behind and cost it frames; both show every frame at the same instants, so that one
// wakeup, one paint and one composite serve both displays.
struct TwoDisplaysCase {
    const char *name;
    double start;       // the clocks' time when the first loop begins
    double secondAfter; // seconds later the second begins
};
class TwoDisplays : public ::testing::TestWithParam<TwoDisplaysCase> {};

TEST_P(TwoDisplays, LoseNoFramesAndPresentTogether) {
    const TwoDisplaysCase &c = GetParam();
    QTemporaryDir directory;
    const QString file = blinkingVideo(QDir(directory.path()));
    FakePlayerClock clocks[2];
    FfmpegMediaBackend backend;
    FfmpegQueuePlayer first(&clocks[0]), second(&clocks[1]);
    const auto firstLooper = backend.makeLooper(first, backend.makeItem(file));
    const auto secondLooper = backend.makeLooper(second, backend.makeItem(file));
    const long droppedBefore = playbackStatistics().framesDropped;
    clocks[0].time = clocks[1].time = c.start;
    first.play();
    ASSERT_TRUE(waitUntil([&] { return !first.currentFrameSize().isEmpty(); }, 5000, 5));
    clocks[0].time = clocks[1].time = c.start + c.secondAfter;
    second.play();
    ASSERT_TRUE(waitUntil([&] { return !second.currentFrameSize().isEmpty(); }, 5000, 5));
    std::vector<double> frames[2];
    for (int i = 0; i < 2; ++i) {
        QObject::connect(i == 0 ? &first : &second, &QueuePlayer::frameChanged,
                         [&, i] { frames[i].push_back(clocks[i].time); });
    }
    // Both clocks show one time, and a wakeup due for both runs both, as one event loop would.
    while (clocks[0].time < c.start + 4.0) {
        ASSERT_TRUE(waitUntil([&] { return clocks[0].wakeAt && clocks[1].wakeAt; }, 5000, 5)) << clocks[0].time;
        spin(2);
        ASSERT_NEAR(*clocks[0].wakeAt, *clocks[1].wakeAt, 1e-9) << "the displays wake apart";
        clocks[0].time = clocks[1].time = *clocks[0].wakeAt;
        clocks[0].fire();
        clocks[1].fire();
    }
    EXPECT_EQ(playbackStatistics().framesDropped, droppedBefore);
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (size_t i = 0; i < frames[0].size(); ++i) {
        EXPECT_NEAR(frames[0][i], frames[1][i], 1e-9) << "frame " << i;
    }
    // The time line is the first loop's, begun on the frame instant it started on: its frames keep their instants.
    const double pass = c.start + 2.0;
    expectTimes(within(frames[0], pass, pass + 2.0),
                {pass + 10 / 30.0, pass + 13 / 30.0, pass + 40 / 30.0, pass + 43 / 30.0}, "frames announced");
}

INSTANTIATE_TEST_SUITE_P(Rests, TwoDisplays,
                         ::testing::Values(TwoDisplaysCase{"together", 0.0, 0.0},
                                           TwoDisplaysCase{"sevenMillisecondsApart", 10.0, 0.007}),
                         [](const ::testing::TestParamInfo<TwoDisplaysCase> &info) { return info.param.name; });

// A preview asked for by name decodes its video's first frames during its second's wait: the players a scene then
// opens, one a display, show them at their first turn of the event loop, and from one shared stream.
TEST(PreparedVideo, ItsScenesPlayersShowTheFirstFrameAtOnceFromOneStream) {
    QTemporaryDir directory;
    const QString file = boxVideo(QDir(directory.path()), QStringLiteral("intro.mov"), QStringLiteral("orange"));
    FfmpegMediaBackend backend;
    const long decodedBefore = playbackStatistics().framesDecoded;
    PreparedVideo prepared;
    prepared.prepare(file);
    ASSERT_TRUE(prepared.holds());
    ASSERT_TRUE(waitUntil([&] { return playbackStatistics().framesDecoded - decodedBefore >= FrameStream::capacity; },
                          5000, 5));
    FakePlayerClock clocks[2];
    FfmpegQueuePlayer first(&clocks[0]), second(&clocks[1]);
    first.insertItem(backend.makeItem(file));
    second.insertItem(backend.makeItem(file));
    first.play();
    second.play();
    prepared.release();
    QCoreApplication::processEvents();
    ASSERT_FALSE(first.currentFrameSize().isEmpty()) << "the first display waited for its first frame";
    ASSERT_FALSE(second.currentFrameSize().isEmpty()) << "the second display waited for its first frame";
    EXPECT_EQ(first.currentFrame().cacheKey(), second.currentFrame().cacheKey())
        << "the displays decoded the video apart";
}

// Paused mid-loop (nobody looking), the player asks for no wakeup however long; played again it goes on from the
// same instant of the loop, its next moving frame as far away as it was.
TEST(Rests, APausedLoopWaitsForNothingAndPlaysOnWhereItStopped) {
    QTemporaryDir directory;
    const QString file = blinkingVideo(QDir(directory.path()));
    // In the second pass: in a long rest, and half a frame before a moving one.
    for (const double pausedAt : {2.5, 2 + 39.5 / 30}) {
        SCOPED_TRACE(pausedAt);
        FakePlayerClock clock;
        FfmpegMediaBackend backend;
        FfmpegQueuePlayer player(&clock);
        const auto looper = backend.makeLooper(player, backend.makeItem(file));
        player.play();
        ASSERT_TRUE(waitUntil([&] { return !player.currentFrameSize().isEmpty(); }, 5000, 5));
        runOnFakeClock(player, clock, pausedAt);
        const double position = player.currentTime();
        ASSERT_NEAR(position, pausedAt - 2, 1e-6);
        player.pause();
        EXPECT_FALSE(clock.wakeAt) << "a wakeup while paused";
        clock.time += 3600;
        spin(20);
        EXPECT_FALSE(clock.wakeAt);
        EXPECT_NEAR(player.currentTime(), position, 1e-9);
        int frames = 0;
        const auto counting = QObject::connect(&player, &QueuePlayer::frameChanged, [&] { ++frames; });
        const double resumed = clock.time;
        player.play();
        ASSERT_TRUE(clock.wakeAt);
        EXPECT_NEAR(*clock.wakeAt - resumed, 40 / 30.0 - position, 1e-6) << "the next moving frame, frame 40";
        EXPECT_EQ(frames, 0);
        clock.fire();
        EXPECT_EQ(frames, 1);
        EXPECT_NEAR(player.currentTime(), 40 / 30.0, 1e-6);
        QObject::disconnect(counting);
    }
}

// The largest difference of one channel between two pictures of the same size.
int largestDifference(const QImage &a, const QImage &b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest =
                std::max({largest, std::abs(qRed(rowA[x]) - qRed(rowB[x])), std::abs(qGreen(rowA[x]) - qGreen(rowB[x])),
                          std::abs(qBlue(rowA[x]) - qBlue(rowB[x])), std::abs(qAlpha(rowA[x]) - qAlpha(rowB[x]))});
        }
    }
    return largest;
}

struct SurfaceCase {
    const char *name;
    QSize size;
    bool fill;
};

class DamagedSurface : public ::testing::TestWithParam<SurfaceCase> {};

// A surface that repaints only the areas the composition names (a widget's update region, a layer surface's
// damage) must show what painting everything would, scaled or not.
TEST_P(DamagedSurface, ShowsWhatAWholeRepaintWould) {
    QTemporaryDir directory;
    ReminderVideo video;
    video.url = steppingVideo(QDir(directory.path()));
    video.fill = GetParam().fill;
    FfmpegMediaBackend backend;
    VideoComposition composition(video, backend, GetParam().size);
    auto whole = [&] {
        QImage image(composition.rect().size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        composition.paint(painter);
        return image;
    };
    QImage surface = whole();
    qint64 damagedPixels = 0;
    int repaints = 0, worst = 0;
    QObject::connect(&composition, &VideoComposition::changed, [&](const QRegion &area) {
        QPainter painter(&surface);
        painter.setClipRegion(area);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &part : area) {
            painter.fillRect(part, Qt::transparent);
            damagedPixels += qint64(part.width()) * part.height();
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        composition.paint(painter);
        painter.end();
        ++repaints;
        worst = std::max(worst, largestDifference(surface, whole()));
    });
    spin(2300); // the whole two-second video
    EXPECT_GE(repaints, 10);
    // Rounding of the smooth scaling aside, nothing of an older frame stays behind.
    EXPECT_LE(worst, 2);
    EXPECT_LE(largestDifference(surface, whole()), 2) << "the last frame";
    const qint64 area = qint64(GetParam().size.width()) * GetParam().size.height();
    EXPECT_LT(damagedPixels, qint64(repaints) * area / 4) << "a frame repaints only a small part of the surface";
}

INSTANTIATE_TEST_SUITE_P(Sizes, DamagedSurface,
                         ::testing::Values(SurfaceCase{"unscaled", QSize(160, 120), true},
                                           SurfaceCase{"enlargedAndCropped", QSize(250, 170), true},
                                           SurfaceCase{"shrunkWithinBars", QSize(117, 101), false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Every frame of a stream, read to its end.
std::vector<QImage> readAll(FrameStream &stream) {
    std::vector<QImage> pictures;
    const int reader = stream.addReader([] {});
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 10000) {
        if (auto frame = stream.peek(reader)) {
            pictures.push_back(wholeFrame(frame->image, frame->placement, frame->frameSize));
            stream.advance(reader);
        } else if (stream.finished()) {
            break;
        } else {
            QThread::msleep(2);
        }
    }
    stream.removeReader(reader);
    return pictures;
}

QColor centre(const std::vector<QImage> &pictures) {
    return pictures.empty() ? QColor() : pictures.front().pixelColor(50, 40);
}

struct Change {
    const char *name;
    std::function<void(const QString &file, const QDir &directory)> apply;
};

class KeptLoopFrames : public ::testing::TestWithParam<Change> {};

TEST_P(KeptLoopFrames, AreReplayedOnlyForTheUnchangedFile) {
    QTemporaryDir directory;
    const QDir folder(directory.path());
    const QString file = boxVideo(folder, "idle.mov", "red");
    const long decodedBefore = playbackStatistics().framesDecoded;
    auto firstPass = FrameStream::acquire(file, true);
    const std::vector<QImage> decoded = readAll(*firstPass);
    ASSERT_EQ(decoded.size(), 8u);
    EXPECT_EQ(centre(decoded), QColor(Qt::red));
    EXPECT_FALSE(firstPass->replaysKeptFrames());

    auto secondPass = FrameStream::acquire(file, true);
    const long decodedAfterFirst = playbackStatistics().framesDecoded;
    EXPECT_TRUE(secondPass->replaysKeptFrames());
    EXPECT_EQ(readAll(*secondPass), decoded);
    EXPECT_EQ(decodedAfterFirst - decodedBefore, 8);
    EXPECT_EQ(playbackStatistics().framesDecoded, decodedAfterFirst) << "the second pass decodes nothing";
    auto once = FrameStream::acquire(file, false);
    EXPECT_FALSE(once->replaysKeptFrames()) << "an item that does not loop decodes";
    readAll(*once);

    GetParam().apply(file, folder);
    auto afterChange = FrameStream::acquire(file, true);
    EXPECT_FALSE(afterChange->replaysKeptFrames());
    const std::vector<QImage> fresh = readAll(*afterChange);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(centre(fresh), QColor(Qt::green)) << "a changed file is decoded again";
    // The frames kept from the changed file replace the old ones.
    EXPECT_EQ(centre(readAll(*FrameStream::acquire(file, true))), QColor(Qt::green));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KeptLoopFrames,
    ::testing::Values(Change{"replacedByRename",
                             [](const QString &file, const QDir &folder) {
                                 const QString green = boxVideo(folder, "green.mov", "lime");
                                 ASSERT_TRUE(QFile::remove(file));
                                 ASSERT_TRUE(QFile::rename(green, file));
                             }},
                      // Same size and modification time as before: only the change time and the content tell.
                      Change{"rewrittenInPlaceWithItsOldTime",
                             [](const QString &file, const QDir &folder) {
                                 const QString green = boxVideo(folder, "green.mov", "lime");
                                 struct stat before {};
                                 ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
                                 QFile source(green), target(file);
                                 ASSERT_TRUE(source.open(QIODevice::ReadOnly) && target.open(QIODevice::ReadWrite));
                                 const QByteArray bytes = source.readAll();
                                 ASSERT_EQ(bytes.size(), before.st_size)
                                     << "the same box in another colour encodes alike";
                                 target.write(bytes);
                                 target.close();
                                 const timespec times[2] = {before.st_atim, before.st_mtim};
                                 ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
                             }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LoopFrames, AreLetGoWithTheLastStreamThatUsesThem) {
    QTemporaryDir directory;
    const QString file = boxVideo(QDir(directory.path()), "idle.mov", "red");
    {
        auto pass = FrameStream::acquire(file, true);
        readAll(*pass);
        EXPECT_TRUE(FrameStream::acquire(file, true)->replaysKeptFrames());
    }
    // The decoding thread lets go of its stream a moment after the last frame.
    std::shared_ptr<FrameStream> again;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Let go of the last look first: a stream still held would keep the frames for the next.
            again.reset();
            again = FrameStream::acquire(file, true);
            return !again->replaysKeptFrames();
        },
        3000, 5));
    EXPECT_EQ(readAll(*again).size(), 8u);
}

TEST(LoopFrames, AnIdleLoopPlaysOnWithoutDecodingAgain) {
    QTemporaryDir directory;
    const QDir folder(directory.path());
    ReminderVideo video;
    video.url = boxVideo(folder, "intro.mov", "red");
    video.idleURL = boxVideo(folder, "idle.mov", "lime", 24);
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(160, 120);
    auto *view = new VideoLayerView(video, &window);
    window.show();
    auto picture = [&] {
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    ASSERT_TRUE(waitUntil([&] { return view->layerState().introHidden; }, 3000, 5));
    spin(700); // past the first pass of the half-second loop
    const long decoded = playbackStatistics().framesDecoded;
    const long presented = playbackStatistics().framesPresented;
    spin(1200);
    EXPECT_EQ(playbackStatistics().framesDecoded, decoded);
    EXPECT_GE(playbackStatistics().framesPresented - presented, 15);
    const QImage shown = picture();
    // The 24-pixel idle box, not the 30-pixel intro box, and nothing else.
    EXPECT_EQ(shown.pixelColor(50, 40), QColor(Qt::green));
    EXPECT_EQ(qAlpha(shown.pixel(66, 56)), 0);
}

} // namespace

// Wakeups that fall due within the same millisecond run in one pass of the event loop, none before its time; a
// later wakeup of the same owner replaces its earlier one, and an action may cancel another that is due.
TEST(PlayerWakes, DueTogetherRunTogetherAndNeverEarly) {
    PlayerWakes &wakes = PlayerWakes::shared();
    const double base = (std::ceil(wakes.now() * 1000.0) + 30.0) / 1000.0;
    int owners[4] = {};
    std::vector<std::pair<int, double>> ran;
    bool loopRan = false;
    auto record = [&](int which) {
        return [&, which] {
            ran.emplace_back(which, wakes.now());
            if (ran.size() == 1) {
                QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { loopRan = true; }, Qt::QueuedConnection);
                wakes.cancel(&owners[3]);
            } else {
                EXPECT_FALSE(loopRan) << "wakeup " << which << " ran in a pass of its own";
            }
        };
    };
    wakes.wakeAt(&owners[0], base + 0.0002, record(0));
    wakes.wakeAt(&owners[1], base + 0.0001, [&] { ADD_FAILURE() << "a replaced wakeup ran"; });
    wakes.wakeAt(&owners[1], base + 0.0008, record(1));
    wakes.wakeAt(&owners[2], base + 0.0100, record(2));
    wakes.cancel(&owners[2]);
    wakes.wakeAt(&owners[3], base + 0.0005, [&] { ADD_FAILURE() << "a cancelled wakeup ran"; });
    ASSERT_TRUE(waitUntil([&] { return ran.size() >= 2; }, 5000, 1));
    spin(30);
    ASSERT_EQ(ran.size(), 2u);
    for (const auto &[which, at] : ran) {
        EXPECT_GE(at, base + (which == 0 ? 0.0002 : 0.0008)) << "wakeup " << which << " ran early";
    }
}
