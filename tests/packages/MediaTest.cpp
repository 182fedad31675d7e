#include "packages/ActionPackage.h"
#include "packages/PackageFixtures.h"
#include "platform/MediaProbe.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <cmath>

namespace {

struct MediaCase {
    const char *name;
    FixtureVideo intro;
    std::optional<FixtureVideo> idle;
    Verdict verdict;
    qint64 width = 64;
    qint64 height = 48;
};

class ValidateMedia : public ::testing::TestWithParam<MediaCase> {};

TEST_P(ValidateMedia, ChecksTrackAlphaSizeAndDuration) {
    const MediaCase &test = GetParam();
    QTemporaryDir root;
    QJsonObject object = customManifest();
    object.insert("width", test.width);
    object.insert("height", test.height);
    if (test.idle) {
        object.insert("idleFile", "idle.mov");
    }
    const QString directory = makePackage(root.path(), "Action.buddyaction", object, test.intro, test.idle);
    const auto manifest = readManifest(directory);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_TRUE(matches(validateMedia(directory, manifest.value()), test.verdict));
}

using C = FixtureCodec;

FixtureVideo video(FixtureCodec codec, double seconds = 1.0, int width = 64, int height = 48, int rate = 10) {
    return FixtureVideo{codec, width, height, seconds, rate};
}

FixtureVideo withAudio(double videoSeconds, double audioSeconds) {
    return FixtureVideo{C::quickTimeAnimation, 64, 48, videoSeconds, 2, audioSeconds};
}

INSTANTIATE_TEST_SUITE_P(
    Videos, ValidateMedia,
    ::testing::Values(
        MediaCase{"quickTimeAnimation", video(C::quickTimeAnimation), {}, Verdict::passes()},
        MediaCase{"pngInQuickTime", video(C::png), {}, Verdict::passes()},
        MediaCase{"proRes4444", video(C::prores4444), {}, Verdict::passes()},
        MediaCase{"vp9AlphaInWebM", video(C::vp9Alpha), {}, Verdict::passes()},
        MediaCase{"h264IsOpaque", video(C::h264), {}, Verdict::fails(ActionPackageError::opaqueVideo)},
        MediaCase{"audioOnly", video(C::audioOnly), {}, Verdict::fails(ActionPackageError::missingVideo)},
        MediaCase{"fiveSecondsWithAlpha", video(C::quickTimeAnimation, 5.0, 64, 48, 2), {}, Verdict::passes()},
        MediaCase{"heightOffByOne",
                  video(C::png, 1.0, 512, 512),
                  {},
                  Verdict::fails(ActionPackageError::invalidDimensions),
                  512,
                  511},
        MediaCase{"squareMatches", video(C::png, 1.0, 512, 512), {}, Verdict::passes(), 512, 512},
        MediaCase{
            "opaqueBeforeSize", video(C::h264, 1.0, 128, 96), {}, Verdict::fails(ActionPackageError::opaqueVideo)},
        MediaCase{"thirtySeconds", video(C::quickTimeAnimation, 30.0, 64, 48, 2), {}, Verdict::passes()},
        MediaCase{"thirtyAndAHalfSeconds",
                  video(C::quickTimeAnimation, 30.5, 64, 48, 2),
                  {},
                  Verdict::fails(ActionPackageError::invalidDuration)},
        MediaCase{"vp9ThirtyAndAHalfFromContainer",
                  video(C::vp9Alpha, 30.5, 64, 48, 2),
                  {},
                  Verdict::fails(ActionPackageError::invalidDuration)},
        // The whole file counts: a longer audio track makes the asset too long.
        MediaCase{"video29AudioThirtyOne", withAudio(29, 31), {}, Verdict::fails(ActionPackageError::invalidDuration)},
        MediaCase{"video31AudioFive", withAudio(31, 5), {}, Verdict::fails(ActionPackageError::invalidDuration)},
        MediaCase{"video29Audio29", withAudio(29, 29), {}, Verdict::passes()},
        MediaCase{"idleWithAlpha", video(C::png), video(C::prores4444), Verdict::passes()},
        MediaCase{"idleOpaque", video(C::png), video(C::h264), Verdict::fails(ActionPackageError::opaqueVideo)},
        MediaCase{"idleOtherSize", video(C::png), video(C::png, 1.0, 32, 48),
                  Verdict::fails(ActionPackageError::invalidDimensions)},
        MediaCase{"idleTooLong", video(C::png), video(C::quickTimeAnimation, 30.5, 64, 48, 2),
                  Verdict::fails(ActionPackageError::invalidDuration)}),
    [](const ::testing::TestParamInfo<MediaCase> &info) { return std::string(info.param.name); });

struct BrokenCase {
    const char *name;
    std::function<QByteArray(const QByteArray &validVideo)> make;
};

class BrokenMedia : public ::testing::TestWithParam<BrokenCase> {};

// Damaged or foreign files fail as media errors with a description, never as success.
TEST_P(BrokenMedia, FailsWithTheLoadersDescription) {
    QTemporaryDir root;
    const QString directory = makePackage(root.path(), "Action.buddyaction", customManifest());
    QFile valid(directory + "/intro.mov");
    ASSERT_TRUE(valid.open(QIODevice::ReadOnly));
    const QByteArray bytes = valid.readAll();
    valid.close();
    writeBytes(directory + "/intro.mov", GetParam().make(bytes));
    const auto manifest = readManifest(directory);
    ASSERT_TRUE(manifest.ok());
    const auto result = validateMedia(directory, manifest.value());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), PackageFailure::Kind::media) << result.error();
    EXPECT_TRUE(result.error().description().contains("intro.mov")) << result.error();
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenMedia,
    ::testing::Values(BrokenCase{"empty", [](const QByteArray &) { return QByteArray(); }},
                      BrokenCase{"text", [](const QByteArray &) { return QByteArray("not a video\n"); }},
                      BrokenCase{"truncatedHeader", [](const QByteArray &v) { return v.left(40); }},
                      BrokenCase{"playlistReferencingOtherFiles",
                                 [](const QByteArray &) {
                                     return QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n"
                                                       "file:///dev/zero\n#EXT-X-ENDLIST\n");
                                 }},
                      BrokenCase{
                          "concatList",
                          [](const QByteArray &) { return QByteArray("ffconcat version 1.0\nfile /dev/zero\n"); }}),
    [](const ::testing::TestParamInfo<BrokenCase> &info) { return std::string(info.param.name); });

TEST(MediaProbe, ReportsWhatTheFirstVideoStreamSays) {
    QTemporaryDir root;
    const QString path = root.filePath("v.mov");
    writeVideo(path, FixtureVideo{FixtureCodec::prores4444, 80, 60, 2.0, 10});
    const auto probe = probeVideoFile(path);
    ASSERT_TRUE(probe.ok());
    EXPECT_TRUE(probe->hasVideo);
    EXPECT_TRUE(probe->hasAlpha);
    EXPECT_EQ(probe->width, 80);
    EXPECT_EQ(probe->height, 60);
    EXPECT_NEAR(probe->durationSeconds, 2.0, 1e-6);
    EXPECT_EQ(probe->codecName, "prores");
    EXPECT_TRUE(probe->pixelFormat.startsWith("yuva444p")) << probe->pixelFormat.toStdString();
}

TEST(MediaProbe, StopsAtTheReadLimit) {
    QTemporaryDir root;
    const QString path = root.filePath("v.mov");
    writeVideo(path, FixtureVideo{FixtureCodec::png, 256, 256, 2.0, 10});
    ProbeLimits limits;
    limits.readLimitBytes = 4096;
    const auto probe = probeVideoFile(path, limits);
    ASSERT_FALSE(probe.ok());
    EXPECT_EQ(probe.error().kind, ProbeError::Kind::readLimit);
}

TEST(MediaProbe, RefusesFramesBeyondThePixelBudget) {
    QTemporaryDir root;
    const QString path = root.filePath("v.mov");
    writeVideo(path, FixtureVideo{FixtureCodec::png, 256, 256, 1.0, 10});
    ProbeLimits limits;
    limits.maxPixels = 128 * 128;
    const auto probe = probeVideoFile(path, limits);
    ASSERT_FALSE(probe.ok());
    EXPECT_EQ(probe.error().kind, ProbeError::Kind::tooLarge);
}

TEST(MediaProbe, ReadsFromMemoryWithoutAFile) {
    QTemporaryDir root;
    const QString path = root.filePath("v.mov");
    writeVideo(path, FixtureVideo{FixtureCodec::vp9Alpha, 64, 48, 1.0, 10});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QBuffer buffer;
    buffer.setData(file.readAll());
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const auto probe = probeVideo(buffer);
    ASSERT_TRUE(probe.ok());
    EXPECT_TRUE(probe->hasAlpha);
    EXPECT_EQ(probe->pixelFormat, "yuv420p");
    EXPECT_TRUE(std::isfinite(probe->durationSeconds));
}

} // namespace
