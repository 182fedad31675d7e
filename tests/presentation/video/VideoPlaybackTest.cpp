#include "media/PlaybackStatistics.h"
#include "platform/Log.h"
#include "presentation/VideoLayerView.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPaintEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

// Real files, encoded here with the ffmpeg command, played by the FFmpeg media layer into widgets rendered offscreen.
namespace {

constexpr int videoWidth = 160;
constexpr int videoHeight = 120;
// The character: a 40 x 40 box in the middle of a transparent frame; the panel shows it at twice the size.
const QPoint characterPixel(160, 120);
const QList<QPoint> desktopPixels{{5, 5}, {314, 5}, {5, 234}, {314, 234}, {100, 120}, {220, 120}};

struct Codec {
    const char *name;
    const char *extension;
    QStringList arguments;
};

const std::vector<Codec> &codecs() {
    static const std::vector<Codec> all{
        {"quickTimeAnimation", "mov", {"-c:v", "qtrle", "-pix_fmt", "argb"}},
        {"pngInMov", "mov", {"-c:v", "png", "-pix_fmt", "rgba"}},
        {"prores4444", "mov", {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"}},
        {"vp9Alpha", "webm", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0", "-b:v", "300k"}},
    };
    return all;
}

class Videos {
public:
    // intro red, idle green; both with the character box on transparency.
    QString path(const Codec &codec, const QString &role) {
        const QString key = QString("%1-%2").arg(codec.name, role);
        auto found = made.find(key);
        if (found != made.end()) {
            return found->second;
        }
        const QString colour = role == "idle" ? "lime" : "red";
        const QString seconds = role == "idle" ? "0.5" : "1";
        const QString file = directory.filePath(QString("%1.%2").arg(key, codec.extension));
        QStringList arguments{"-y", "-v", "error", "-filter_complex",
                              QString("color=c=black@0.0:s=%1x%2:r=15:d=%3,format=rgba[desktop];"
                                      "color=c=%4:s=40x40:r=15:d=%3,format=rgba[character];"
                                      "[desktop][character]overlay=60:40:format=auto,format=rgba")
                                  .arg(videoWidth)
                                  .arg(videoHeight)
                                  .arg(seconds, colour)};
        arguments << codec.arguments << file;
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", arguments);
        const bool finished = ffmpeg.waitForFinished(60000);
        EXPECT_TRUE(finished && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().constData();
        made[key] = file;
        return file;
    }
    QString garbage() {
        const QString file = directory.filePath("garbage.mov");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(4096, '\x5a'));
        return file;
    }
    QString missing() { return directory.filePath("missing.mov"); }

private:
    QTemporaryDir directory;
    std::map<QString, QString> made;
};

Videos &videos() {
    static Videos shared;
    return shared;
}

QImage holdImage() {
    QImage image(videoWidth, videoHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 40; y < 80; ++y) {
        for (int x = 60; x < 100; ++x) {
            image.setPixelColor(x, y, Qt::blue);
        }
    }
    return image;
}

// Collects where a widget repaints once it has painted a first time.
class RepaintRecorder : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint && !rendering) {
            if (paintedOnce) {
                repainted |= static_cast<QPaintEvent *>(event)->region();
            }
            paintedOnce = true;
        }
        return false;
    }
    bool rendering = false; // the test's own snapshots paint everything
    bool paintedOnce = false;
    QRegion repainted;
};

// A translucent full-"display" panel holding one video view, as a reminder panel does.
struct Panel {
    explicit Panel(const ReminderVideo &video) {
        window.setAttribute(Qt::WA_TranslucentBackground);
        window.resize(320, 240);
        view = new VideoLayerView(video, &window);
        QObject::connect(view, &VideoLayerView::framePainted, [this] { ++paints; });
        view->installEventFilter(&recorder);
        window.show();
    }
    // What the panel puts over the desktop: the widgets drawn onto a transparent image.
    QImage render() {
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        recorder.rendering = true;
        window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        recorder.rendering = false;
        return image;
    }
    QColor character() { return render().pixelColor(characterPixel); }

    RepaintRecorder recorder;
    QWidget window;
    VideoLayerView *view = nullptr;
    int paints = 0;
};

// The character's box (60,40 40x40 in the video) as the panel shows it, with the margins kept for smooth scaling.
const QRect characterArea(QRect(120, 80, 80, 80).adjusted(-10, -10, 10, 10));

void expectDesktopUntouched(const QImage &image) {
    for (const QPoint &point : desktopPixels) {
        EXPECT_EQ(qAlpha(image.pixel(point)), 0) << "at " << point.x() << "," << point.y();
    }
}

bool isColour(const QColor &colour, Qt::GlobalColor expected) {
    const QColor want(expected);
    return colour.alpha() == 255 && std::abs(colour.red() - want.red()) < 40 &&
           std::abs(colour.green() - want.green()) < 40 && std::abs(colour.blue() - want.blue()) < 40;
}

class RealVideo : public ::testing::TestWithParam<Codec> {};

TEST_P(RealVideo, PlainIntroDrawsOnlyTheCharacterAndStopsOnItsLastFrame) {
    LogCapture log;
    ReminderVideo video;
    video.url = videos().path(GetParam(), "intro");
    Panel panel(video);
    ASSERT_TRUE(waitUntil([&] { return panel.paints > 0; }, 2000, 5));
    const QImage first = panel.render();
    EXPECT_TRUE(isColour(first.pixelColor(characterPixel), Qt::red))
        << first.pixelColor(characterPixel).name(QColor::HexArgb).toStdString();
    expectDesktopUntouched(first);
    spin(1600);
    const QImage last = panel.render();
    EXPECT_TRUE(isColour(last.pixelColor(characterPixel), Qt::red));
    expectDesktopUntouched(last);
    EXPECT_EQ(log.lines, QStringList{"Restova playing " + QFileInfo(video.url).fileName() + ", idle: none"});
}

TEST_P(RealVideo, IdleLoopTakesOverAndKeepsLooping) {
    LogCapture log;
    ReminderVideo video;
    video.url = videos().path(GetParam(), "intro");
    video.idleURL = videos().path(GetParam(), "idle");
    video.holdStill = holdImage(); // loaded but never shown beside an idle video
    Panel panel(video);
    ASSERT_TRUE(waitUntil([&] { return isColour(panel.character(), Qt::red); }, 2000, 5));
    ASSERT_TRUE(waitUntil([&] { return isColour(panel.character(), Qt::green); }, 3000, 5))
        << log.lines.join('\n').toStdString();
    EXPECT_EQ(log.count("Restova switched to looping idle video, queued: 3"), 1);
    const auto afterSwitch = panel.view->layerState();
    EXPECT_TRUE(afterSwitch.introHidden);
    EXPECT_EQ(afterSwitch.idleOpacity, 1.0);
    // Three loops of the half-second idle video later it is still on screen.
    const long presentedBefore = playbackStatistics().framesPresented;
    spin(1500);
    const QImage later = panel.render();
    EXPECT_TRUE(isColour(later.pixelColor(characterPixel), Qt::green));
    expectDesktopUntouched(later);
    EXPECT_GE(playbackStatistics().framesPresented - presentedBefore, 15);
    EXPECT_EQ(log.count("Restova idle video did not become ready"), 0);
    // After the first paint, new frames and the switch between the layers repaint only the character's area.
    EXPECT_TRUE(characterArea.contains(panel.recorder.repainted.boundingRect()))
        << panel.recorder.repainted.boundingRect().x() << "," << panel.recorder.repainted.boundingRect().y() << " "
        << panel.recorder.repainted.boundingRect().width() << "x" << panel.recorder.repainted.boundingRect().height();
}

TEST_P(RealVideo, HoldFrameReplacesTheIntro) {
    ReminderVideo video;
    video.url = videos().path(GetParam(), "intro");
    video.holdStill = holdImage();
    Panel panel(video);
    ASSERT_TRUE(waitUntil([&] { return isColour(panel.character(), Qt::red); }, 2000, 5));
    ASSERT_TRUE(waitUntil([&] { return isColour(panel.character(), Qt::blue); }, 3000, 5));
    expectDesktopUntouched(panel.render());
    EXPECT_FALSE(panel.view->layerState().nearEndTimerRunning);
}

TEST_P(RealVideo, FinishModeCallsOnFinishedOnce) {
    ReminderVideo video;
    int finished = 0;
    video.url = videos().path(GetParam(), "intro");
    video.idleURL = videos().path(GetParam(), "idle");
    video.onFinished = [&] { ++finished; };
    QElapsedTimer elapsed;
    elapsed.start();
    Panel panel(video);
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }, 3000, 5));
    EXPECT_GE(elapsed.elapsed(), 900);
    spin(700);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(isColour(panel.character(), Qt::red)); // the last intro frame, not the idle video
}

INSTANTIATE_TEST_SUITE_P(Codecs, RealVideo, ::testing::ValuesIn(codecs()),
                         [](const auto &info) { return std::string(info.param.name); });

struct BrokenCase {
    const char *name;
    std::function<QString()> file;
};

class BrokenVideo : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenVideo, LogsOneLineAndStartsNoEndAction) {
    LogCapture log;
    int finished = 0;
    ReminderVideo holding;
    holding.url = GetParam().file();
    holding.holdStill = holdImage();
    ReminderVideo finishing;
    finishing.url = holding.url;
    finishing.onFinished = [&] { ++finished; };
    {
        Panel hold(holding);
        Panel finish(finishing);
        spin(1500);
        EXPECT_EQ(finished, 0);
        EXPECT_TRUE(hold.view->layerState().holdHidden);
        expectDesktopUntouched(hold.render());
        EXPECT_EQ(qAlpha(hold.render().pixel(characterPixel)), 0);
    }
    spin(50);
    EXPECT_EQ(log.count("Restova could not play " + QFileInfo(holding.url).fileName()), 1)
        << log.lines.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenVideo,
                         ::testing::Values(BrokenCase{"missing", [] { return videos().missing(); }},
                                           BrokenCase{"notAVideo", [] { return videos().garbage(); }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(VideoScreens, PanelsThatStartTogetherDecodeEachFrameOnce) {
    ReminderVideo video;
    video.url = videos().path(codecs()[0], "intro");
    const long before = playbackStatistics().framesDecoded;
    {
        Panel first(video);
        Panel second(video);
        ASSERT_TRUE(waitUntil([&] { return first.paints > 0 && second.paints > 0; }, 2000, 5));
        spin(1500);
        EXPECT_TRUE(isColour(first.character(), Qt::red));
        EXPECT_TRUE(isColour(second.character(), Qt::red));
    }
    EXPECT_EQ(playbackStatistics().framesDecoded - before, 15); // one second at 15 frames per second, decoded once
}

TEST(VideoScreens, ReleasingAViewMidPlaybackStopsEverything) {
    ReminderVideo video;
    int finished = 0;
    video.url = videos().path(codecs()[1], "intro");
    video.onFinished = [&] { ++finished; };
    auto panel = std::make_unique<Panel>(video);
    ASSERT_TRUE(waitUntil([&] { return panel->paints > 0; }, 2000, 5));
    spin(300);
    panel.reset();
    spin(1500);
    EXPECT_EQ(finished, 0);
}

} // namespace
