#include "media/FrameStream.h"
#include "platform/PlaybackCopy.h"
#include "platform/PlaybackCopyKey.h"
#include "support/LogCapture.h"
#include "support/VideoFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

// The QuickTime Animation copies that ProRes and PNG videos play from: made in the cache folder, used only while
// they match the source and are whole, and showing the source's pictures.
namespace {

struct Picture {
    QImage whole; // premultiplied ARGB of the whole frame
    double time = 0;
};

// Every frame a fresh stream of path decodes, as a player would be given them.
std::vector<Picture> decodeAll(const QString &path, QString *played = nullptr) {
    std::shared_ptr<FrameStream> stream = FrameStream::acquire(path);
    if (!stream) {
        return {};
    }
    if (played) {
        *played = stream->path();
    }
    const int reader = stream->addReader([] {});
    std::vector<Picture> pictures;
    for (int waited = 0; waited < 20000;) {
        if (auto frame = stream->peek(reader)) {
            Picture picture{QImage(frame->frameSize, QImage::Format_ARGB32_Premultiplied), frame->time};
            picture.whole.fill(Qt::transparent);
            for (int y = 0; y < frame->image.height(); ++y) {
                std::memcpy(picture.whole.scanLine(y + frame->placement.top()) + 4 * frame->placement.left(),
                            frame->image.constScanLine(y), size_t(4) * size_t(frame->image.width()));
            }
            pictures.push_back(std::move(picture));
            stream->advance(reader);
            continue;
        }
        if (stream->finished()) {
            break;
        }
        QThread::msleep(2);
        waited += 2;
    }
    stream->removeReader(reader);
    return stream->failed() ? std::vector<Picture>() : pictures;
}

int largestDifference(const QImage &a, const QImage &b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qAlpha(p[x]) - qAlpha(q[x])), std::abs(qRed(p[x]) - qRed(q[x])),
                                std::abs(qGreen(p[x]) - qGreen(q[x])), std::abs(qBlue(p[x]) - qBlue(q[x]))});
        }
    }
    return largest;
}

QStringList copiesIn(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("*.mov")}, QDir::Files);
}

class PlaybackCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        previousCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    }
    void TearDown() override { qputenv("XDG_CACHE_HOME", previousCache); }

public:
    QString video(const QString &name, FixtureCodec codec, double seconds = 1.0) {
        const QString path = home.filePath(name);
        FixtureVideo fixture;
        fixture.codec = codec;
        fixture.width = 160;
        fixture.height = 120;
        fixture.seconds = seconds;
        fixture.moving = true;
        const std::optional<QString> problem = writeFixtureVideo(path, fixture);
        EXPECT_FALSE(problem) << problem->toStdString();
        return path;
    }

protected:
    QTemporaryDir home;
    QByteArray previousCache;
};

TEST_F(PlaybackCopyTest, ACopyShowsTheSourcesPicturesAtTheirTimes) {
    for (const FixtureCodec codec : {FixtureCodec::prores4444, FixtureCodec::png}) {
        SCOPED_TRACE(fixtureCodecName(codec).toStdString());
        const QString source = video(fixtureCodecName(codec) + QStringLiteral(".mov"), codec);
        QString played;
        const std::vector<Picture> original = decodeAll(source, &played);
        ASSERT_EQ(played, source) << "no copy yet";
        ASSERT_EQ(original.size(), 10u);

        const PlaybackCopyOutcome outcome = preparePlaybackCopy(source);
        ASSERT_EQ(outcome.kind, PlaybackCopyOutcome::Kind::built) << outcome.detail.toStdString();
        const std::vector<Picture> copied = decodeAll(source, &played);
        EXPECT_TRUE(played.startsWith(playbackCopyFolder() + QLatin1Char('/'))) << played.toStdString();
        ASSERT_EQ(copied.size(), original.size());
        for (size_t i = 0; i < copied.size(); ++i) {
            EXPECT_NEAR(copied[i].time, original[i].time, 1e-6) << "frame " << i;
            // Straight alpha in the copy rounds each half-transparent channel by at most one step either way.
            EXPECT_LE(largestDifference(copied[i].whole, original[i].whole), 2) << "frame " << i;
        }
        EXPECT_EQ(preparePlaybackCopy(source).kind, PlaybackCopyOutcome::Kind::present);
    }
}

TEST_F(PlaybackCopyTest, AVideoThatDecodesCheaplyNeedsNoCopy) {
    const QString source = video(QStringLiteral("animation.mov"), FixtureCodec::quickTimeAnimation);
    EXPECT_FALSE(playbackCopySettled(source));
    EXPECT_EQ(preparePlaybackCopy(source).kind, PlaybackCopyOutcome::Kind::notNeeded);
    EXPECT_TRUE(playbackCopySettled(source)) << "the next start need not open it again";
    EXPECT_TRUE(copiesIn(playbackCopyFolder()).isEmpty());
    QString played;
    decodeAll(source, &played);
    EXPECT_EQ(played, source);
}

TEST_F(PlaybackCopyTest, ACopyOfAnEarlierVersionOfTheSourceIsNotUsed) {
    struct Change {
        const char *name;
        std::function<void(const QString &source, PlaybackCopyTest &test)> apply;
    };
    const std::vector<Change> changes = {
        {"modification time only", [](const QString &source, PlaybackCopyTest &) {
             const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);
         }},
        {"bytes rewritten, size and time kept", [](const QString &source, PlaybackCopyTest &) {
             struct stat before {};
             ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &before), 0);
             QFile file(source);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Inside the first picture's samples, far from the header the player reads first.
             file.seek(file.size() / 3);
             const QByteArray bytes = file.read(64);
             file.seek(file.size() / 3);
             QByteArray flipped = bytes;
             for (char &byte : flipped) {
                 byte = char(~byte);
             }
             file.write(flipped);
             file.close();
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);
         }},
        {"replaced by another video", [](const QString &source, PlaybackCopyTest &test) {
             const QString other = test.video(QStringLiteral("other.mov"), FixtureCodec::prores4444, 0.5);
             ASSERT_TRUE(QFile::remove(source));
             ASSERT_TRUE(QFile::rename(other, source));
         }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        const QString source = video(QStringLiteral("changing.mov"), FixtureCodec::prores4444);
        ASSERT_EQ(preparePlaybackCopy(source).kind, PlaybackCopyOutcome::Kind::built);
        QString played;
        decodeAll(source, &played);
        ASSERT_NE(played, source);
        const QString earlierCopy = played;

        change.apply(source, *this);
        EXPECT_FALSE(playbackCopySettled(source));
        decodeAll(source, &played);
        EXPECT_EQ(played, source) << "the copy of the earlier version played";

        ASSERT_EQ(preparePlaybackCopy(source).kind, PlaybackCopyOutcome::Kind::built);
        decodeAll(source, &played);
        EXPECT_NE(played, earlierCopy);
        EXPECT_EQ(copiesIn(playbackCopyFolder()).size(), 1) << "the earlier version's copy is removed";
        QFile::remove(source);
        QDir(playbackCopyFolder()).removeRecursively();
    }
}

TEST_F(PlaybackCopyTest, ABrokenCopyIsNotUsedAndIsMadeAgain) {
    struct Damage {
        const char *name;
        std::function<void(QFile &copy)> apply;
    };
    const std::vector<Damage> damages = {
        {"cut to half", [](QFile &copy) { ASSERT_TRUE(copy.resize(copy.size() / 2)); }},
        {"cut just before its end", [](QFile &copy) { ASSERT_TRUE(copy.resize(copy.size() - 8)); }},
        {"empty", [](QFile &copy) { ASSERT_TRUE(copy.resize(0)); }},
        {"overwritten with noise", [](QFile &copy) {
             ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
             copy.write(QByteArray(int(copy.size()), '\x5a'));
             copy.close();
         }},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        const QString source = video(QStringLiteral("damaged.mov"), FixtureCodec::prores4444);
        ASSERT_EQ(preparePlaybackCopy(source).kind, PlaybackCopyOutcome::Kind::built);
        const QStringList copies = copiesIn(playbackCopyFolder());
        ASSERT_EQ(copies.size(), 1);
        QFile copy(QDir(playbackCopyFolder()).filePath(copies.first()));
        damage.apply(copy);

        QString played;
        const std::vector<Picture> pictures = decodeAll(source, &played);
        EXPECT_EQ(played, source);
        EXPECT_EQ(pictures.size(), 10u) << "the original plays whole";
        EXPECT_EQ(preparePlaybackCopy(source).kind, PlaybackCopyOutcome::Kind::built);
        decodeAll(source, &played);
        EXPECT_NE(played, source);
        QDir(playbackCopyFolder()).removeRecursively();
    }
}

TEST_F(PlaybackCopyTest, ACacheThatCannotBeWrittenLeavesTheOriginalPlayingAndSaysSoOnce) {
    // A file where the cache folder's parent should be: nothing can be created under it, even by root.
    QFile blocker(home.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(blocker.fileName()));
    const QString first = video(QStringLiteral("first.mov"), FixtureCodec::prores4444);
    const QString second = video(QStringLiteral("second.mov"), FixtureCodec::png);
    LogCapture log;
    for (const QString &source : {first, second, first}) {
        const PlaybackCopyOutcome outcome = preparePlaybackCopy(source);
        EXPECT_EQ(outcome.kind, PlaybackCopyOutcome::Kind::failed);
        EXPECT_FALSE(outcome.detail.isEmpty());
        QString played;
        EXPECT_EQ(decodeAll(source, &played).size(), 10u);
        EXPECT_EQ(played, source);
    }
    EXPECT_EQ(log.count(QStringLiteral("Restova could not keep a quicker copy")), 1) << log.lines.join('\n').toStdString();
}

} // namespace
