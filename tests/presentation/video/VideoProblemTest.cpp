#include "desktop/x11/QtSceneHost.h"
#include "support/VideoFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Whether a scene can play a file is asked of the real decoder, on real files made here.
namespace {

enum class FileKind { playableVideo, audioOnly, garbage, missing };

struct ProblemCase {
    const char *name;
    FileKind kind;
    bool playable;
};

class VideoProblemTest : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(VideoProblemTest, onlyADecodableVideoPlays) {
    const ProblemCase &c = GetParam();
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("intro.mov"));
    switch (c.kind) {
    case FileKind::playableVideo:
        ASSERT_EQ(writeFixtureVideo(path, FixtureVideo{}), std::nullopt);
        break;
    case FileKind::audioOnly:
        ASSERT_EQ(writeFixtureVideo(path, FixtureVideo{FixtureCodec::audioOnly}), std::nullopt);
        break;
    case FileKind::garbage: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        break;
    }
    case FileKind::missing:
        break;
    }
    QtSceneHost host;
    const auto problem = host.videoProblem(path);
    EXPECT_EQ(!problem.has_value(), c.playable) << problem.value_or(QString()).toStdString();
    if (problem) {
        EXPECT_FALSE(problem->isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoProblemTest,
                         ::testing::Values(ProblemCase{"qtrleVideo", FileKind::playableVideo, true},
                                           ProblemCase{"audioOnly", FileKind::audioOnly, false},
                                           ProblemCase{"garbage", FileKind::garbage, false},
                                           ProblemCase{"missingFile", FileKind::missing, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
