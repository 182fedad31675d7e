#include "catalogue/ActionID.h"
#include "media/FfmpegSupport.h"
#include "media/FrameConversion.h"
#include "packages/ActionLibrary.h"
#include "packages/ActionPackage.h"
#include "presentation/render/CompanionAnimation.h"
#include "presentation/render/CompanionIcons.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

// The media the build rendered into the build tree, checked as a user's player and the package checks see them.

namespace {

const QString mediaFolder = QStringLiteral(RESTOVA_MEDIA_BUILD_DIR);
const QString iconFolder = QStringLiteral(RESTOVA_ICON_BUILD_DIR);
const QString artFile = QStringLiteral(RESTOVA_COMPANION_ART);

// The frames these tests draw themselves come from the same art as the build's.
class CompanionArt : public ::testing::Environment {
public:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(loadCompanionArt(artFile, &error)) << error.toStdString();
    }
};
[[maybe_unused]] const auto *const art = ::testing::AddGlobalTestEnvironment(new CompanionArt);

struct BuiltIn {
    const char *resource;
    ActionID action;
};

const BuiltIn builtIns[] = {
    {"water", ActionID::water()},
    {"mask", ActionID::eyeMask()},
    {"fruit", ActionID::fruit()},
    {"stretch", ActionID::stretch()},
};

QString mediaFile(const QString &name) {
    return mediaFolder + QLatin1Char('/') + name;
}

// Every frame of a video, decoded by FFmpeg and converted to premultiplied ARGB as the player does, with the
// bounds of its pixels that are not fully transparent; returns the number of frames, or -1 when the file cannot
// be decoded.
// The bounds of the pixels of within that are not fully transparent.
QRect visibleBounds(const QImage &image, const QRect &within) {
    int left = within.right() + 1, right = within.left() - 1, top = -1, bottom = -1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x) {
            if (qAlpha(row[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

using FrameVisitor = std::function<void(int index, const QImage &frame, const QRect &content)>;
int forEachFrame(const QString &path, const FrameVisitor &visit) {
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        return -1;
    }
    FormatPointer format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return -1;
    }
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        return -1;
    }
    const AVCodecParameters *parameters = format->streams[index]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    CodecPointer decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), parameters);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return -1;
    }
    PacketPointer packet(av_packet_alloc());
    FramePointer frame(av_frame_alloc());
    FrameConverter converter;
    QImage image(parameters->width, parameters->height, QImage::Format_ARGB32_Premultiplied);
    int count = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            ConvertedFrame converted;
            if (converter.convert(*frame, &converted)) {
                // The whole frame as the player shows it: the crop over transparency.
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(converted.placement.topLeft(), converted.image);
                painter.end();
                visit(count++, image, visibleBounds(image, converted.placement));
            }
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            // Converted row by row as the player does, from the rows each packet says it changed.
            int first = 0, rows = 0;
            if (qtrleChangedRows(packet->data, packet->size, parameters->height, &first, &rows)) {
                converter.markChanged(first, rows);
            } else {
                converter.markAllChanged();
            }
            avcodec_send_packet(decoder.get(), packet.get());
            drain();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return count;
}

// Pixels of the stage whose colour or opacity differs by more than a few levels.
int changedPixels(const QImage &a, const QImage &b, int tolerance = 4) {
    int changed = 0;
    for (int y = stageRect.top(); y <= stageRect.bottom(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = stageRect.left(); x <= stageRect.right(); ++x) {
            const QRgb p = ra[x];
            const QRgb q = rb[x];
            if (std::abs(qAlpha(p) - qAlpha(q)) > tolerance || std::abs(qRed(p) - qRed(q)) > tolerance ||
                std::abs(qGreen(p) - qGreen(q)) > tolerance || std::abs(qBlue(p) - qBlue(q)) > tolerance) {
                ++changed;
            }
        }
    }
    return changed;
}

// Pixels that change between neighbouring frames of a loop: steps[i] leads into frames[i], steps[0] is the wrap.
std::vector<int> loopSteps(const std::vector<QImage> &frames) {
    const int count = int(frames.size());
    std::vector<int> steps(count);
    for (int i = 0; i < count; ++i) {
        steps[i] = changedPixels(frames[(i + count - 1) % count], frames[i]);
    }
    return steps;
}

// Drawings held a frame longer than the timing around them while the figure moves on through them: the loop is drawn
// on twos (each drawing held two frames) and rests in long holds, and neither is a stutter; a seam that shows a
// picture once more, or a frame lost, is. Returns the frame where each such hold ends.
std::vector<int> stutters(const std::vector<QImage> &frames) {
    struct Run {
        int start;
        int length;
    };
    const int count = int(frames.size());
    std::vector<Run> runs;
    for (int i = 0; i < count; ++i) {
        if (!runs.empty() && changedPixels(frames[i - 1], frames[i], 0) == 0) {
            ++runs.back().length;
        } else {
            runs.push_back(Run{i, 1});
        }
    }
    // The loop wraps: a first run that continues the last is one hold.
    if (runs.size() > 1 && changedPixels(frames[count - 1], frames[0], 0) == 0) {
        runs.front().start = runs.back().start - count;
        runs.front().length += runs.back().length;
        runs.pop_back();
    }
    const int n = int(runs.size());
    auto run = [&](int j) { return runs[(j + n) % n]; };
    auto picture = [&](const Run &r) -> const QImage & { return frames[(r.start + count) % count]; };
    std::vector<int> found;
    for (int j = 0; j < n; ++j) {
        const Run before = run(j - 1), here = run(j), after = run(j + 1);
        const bool heldLonger = here.length == std::max(before.length, after.length) + 1 && here.length <= 4;
        const int across = changedPixels(picture(before), picture(after));
        const bool movingThrough = across > std::max(changedPixels(picture(before), picture(here)),
                                                     changedPixels(picture(here), picture(after)));
        if (heldLonger && movingThrough) {
            found.push_back((here.start + here.length - 1 + count) % count);
        }
    }
    return found;
}

// A premultiplied pixel composited over an opaque background grey level.
int over(int premultiplied, int alpha, int background) {
    return premultiplied + (255 - alpha) * background / 255;
}

void copyFile(const QString &from, const QString &to) {
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
}

// The figure composited over a plain desktop colour, and how far each outline point of its
// silhouette stands out from that colour: the largest channel difference within reach inward.
struct Legibility {
    int outlinePoints = 0;
    int faintPoints = 0;
    QPoint faintest;
    int faintestContrast = 255;
};

Legibility legibilityOver(const QImage &frame, QRgb background, int reach = 3, int needed = 48) {
    const QImage image = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage shown(image.size(), QImage::Format_RGB32);
    shown.fill(background);
    {
        QPainter painter(&shown);
        painter.drawImage(0, 0, image);
    }
    auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
               qAlpha(reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]) >= 128;
    };
    auto contrast = [&](int x, int y) {
        const QRgb p = reinterpret_cast<const QRgb *>(shown.constScanLine(y))[x];
        return std::max({std::abs(qRed(p) - qRed(background)), std::abs(qGreen(p) - qGreen(background)),
                         std::abs(qBlue(p) - qBlue(background))});
    };
    Legibility result;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!inside(x, y) || (inside(x - 1, y) && inside(x + 1, y) && inside(x, y - 1) && inside(x, y + 1))) {
                continue;
            }
            ++result.outlinePoints;
            int best = 0;
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    if (dx * dx + dy * dy <= reach * reach && inside(x + dx, y + dy)) {
                        best = std::max(best, contrast(x + dx, y + dy));
                    }
                }
            }
            if (best < needed) {
                ++result.faintPoints;
            }
            if (best < result.faintestContrast) {
                result.faintestContrast = best;
                result.faintest = QPoint(x, y);
            }
        }
    }
    return result;
}

} // namespace

TEST(BuiltInMedia, everyActionsFilesPassThePackageChecks) {
    for (const BuiltIn &builtIn : builtIns) {
        const QString name = QString::fromLatin1(builtIn.resource);
        SCOPED_TRACE(builtIn.resource);
        QTemporaryDir root;
        const QString package = root.filePath(packageName(builtIn.action));
        ASSERT_TRUE(QDir().mkpath(package));
        copyFile(mediaFile(name + ".mov"), package + "/intro.mov");
        copyFile(mediaFile(name + "-idle.mov"), package + "/idle.mov");
        copyFile(mediaFile(name + "-end.png"), package + "/end.png");
        QFile manifest(package + "/manifest.json");
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(QJsonDocument(QJsonObject{{"schemaVersion", 1},
                                                 {"actionID", builtIn.action.rawValue()},
                                                 {"introFile", "intro.mov"},
                                                 {"idleFile", "idle.mov"},
                                                 {"endFrameFile", "end.png"},
                                                 {"width", 1920},
                                                 {"height", 1080}})
                           .toJson());
        manifest.close();
        const auto read = readManifest(package);
        ASSERT_TRUE(read) << "manifest refused";
        const auto report = validateMedia(package, read.value());
        ASSERT_TRUE(report) << "media refused";
        EXPECT_NEAR(report.value().introSeconds, clipSeconds(name, Clip::intro), 0.05);
        // Long enough to act the break out, short enough not to hold up someone who has seen it before.
        EXPECT_GE(report.value().introSeconds, 3.0);
        EXPECT_LE(report.value().introSeconds, 4.5);
        ASSERT_TRUE(report.value().idleSeconds);
        EXPECT_NEAR(*report.value().idleSeconds, clipSeconds(name, Clip::idle), 0.05);

        const QImage end(package + "/end.png");
        EXPECT_EQ(end.size(), QSize(1920, 1080));
        EXPECT_TRUE(end.hasAlphaChannel());
    }
}

TEST(BuiltInMedia, idleLoopsWithoutASeamAndTakesOverFromTheIntroWithoutAJump) {
    for (const BuiltIn &builtIn : builtIns) {
        const QString name = QString::fromLatin1(builtIn.resource);
        SCOPED_TRACE(builtIn.resource);
        std::vector<QImage> frames;
        const int idleFrames =
            forEachFrame(mediaFile(name + "-idle.mov"),
                         [&](int, const QImage &frame, const QRect &) { frames.push_back(frame.copy()); });
        ASSERT_EQ(idleFrames, clipFrameCount(name, Clip::idle));
        const QImage &first = frames.front();
        const std::vector<int> steps = loopSteps(frames);
        const int largestStep = *std::max_element(steps.begin() + 1, steps.end());
        // Something moves in the idle, and the wrap is a step like any other, not a jump.
        EXPECT_GT(largestStep, 50);
        EXPECT_LE(steps[0], largestStep);
        // A picture repeats only where the figure rests or turns round, not in the middle of a motion.
        EXPECT_EQ(stutters(frames), std::vector<int>());
        // As a loop that showed one drawing a frame too long, in the middle of the motion it has on twos, would.
        int moving = -1;
        for (int i = 4; i + 2 < idleFrames; ++i) {
            const bool onTwos = steps[i - 2] == 0 && steps[i - 1] > 0 && steps[i] == 0 && steps[i + 1] > 0 &&
                                steps[i + 2] == 0 && steps[i - 3] > 0;
            // One gesture going on through these drawings, not one ending and another beginning.
            const bool through =
                onTwos && changedPixels(frames[i - 3], frames[i + 2]) >
                              std::max(changedPixels(frames[i - 3], frames[i - 1]),
                                       changedPixels(frames[i - 1], frames[i + 2]));
            if (through && (moving < 0 || steps[i + 1] > steps[moving])) {
                moving = i + 1;
            }
        }
        ASSERT_GT(moving, 0) << "no motion drawn on twos";
        std::vector<QImage> held = frames;
        held[moving] = held[moving - 1];
        EXPECT_EQ(stutters(held), std::vector<int>{moving});

        // The intro's last 0.15 s, where the player may hand over to the idle, show the idle's first pose.
        const int introFrames = clipFrameCount(name, Clip::intro);
        const int handOver = introFrames - int(0.15 * movieFramesPerSecond) - 1;
        int differing = 0;
        const int decoded = forEachFrame(mediaFile(name + ".mov"), [&](int index, const QImage &frame, const QRect &) {
            if (index >= handOver) {
                differing = std::max(differing, changedPixels(frame, first, 2));
            }
        });
        EXPECT_EQ(decoded, introFrames);
        EXPECT_EQ(differing, 0);

        // The end frame is that same pose.
        QImage end = QImage(mediaFile(name + "-end.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(changedPixels(end, first, 2), 0);
    }
}

// A companion may stay on screen for an hour, and every frame that differs is painted, sent to the display server
// and composited on every display: the idle loops rest in one picture for most of their length.
TEST(BuiltInMedia, idleLoopsRestForMostOfTheirLength) {
    for (const BuiltIn &builtIn : builtIns) {
        const QString name = QString::fromLatin1(builtIn.resource);
        SCOPED_TRACE(builtIn.resource);
        QImage previous;
        int repeats = 0;
        const int frames =
            forEachFrame(mediaFile(name + "-idle.mov"), [&](int index, const QImage &frame, const QRect &) {
                if (index > 0 && changedPixels(previous, frame, 0) == 0) {
                    ++repeats;
                }
                previous = frame.copy();
            });
        ASSERT_GT(frames, 0);
        EXPECT_GE(repeats * 3, frames * 2) << repeats << " of " << frames << " frames repeat the one before";
    }
}

TEST(BuiltInMedia, edgesAreSmoothAndShowNoFringeOverWhiteOrBlack) {
    for (const BuiltIn &builtIn : builtIns) {
        const QString name = QString::fromLatin1(builtIn.resource);
        SCOPED_TRACE(builtIn.resource);
        // A frame in the middle of the gesture, decoded as the player decodes it, against the same frame drawn
        // directly over each desktop colour.
        const int index = clipFrameCount(name, Clip::intro) / 2;
        QImage decoded;
        forEachFrame(mediaFile(name + ".mov"), [&](int i, const QImage &frame, const QRect &) {
            if (i == index) {
                decoded = frame.copy();
            }
        });
        ASSERT_FALSE(decoded.isNull());
        QImage drawn(movieSize, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        paintAnimationFrame(drawn, animationFrame(name, Clip::intro, double(index) / movieFramesPerSecond));

        int partial = 0;
        int worst = 0;
        for (int y = 0; y < decoded.height(); ++y) {
            const auto *got = reinterpret_cast<const QRgb *>(decoded.constScanLine(y));
            const auto *want = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
            for (int x = 0; x < decoded.width(); ++x) {
                const int a = qAlpha(got[x]);
                partial += a > 0 && a < 255 ? 1 : 0;
                // Premultiplied colour never exceeds its alpha.
                ASSERT_LE(std::max({qRed(got[x]), qGreen(got[x]), qBlue(got[x])}), a) << x << "," << y;
                for (const int background : {0, 255}) {
                    for (const int shift : {0, 8, 16}) {
                        const int g = int(got[x] >> shift) & 0xff;
                        const int w = int(want[x] >> shift) & 0xff;
                        worst =
                            std::max(worst, std::abs(over(g, a, background) - over(w, qAlpha(want[x]), background)));
                    }
                }
            }
        }
        // Antialiased: the outline is made of partly covered pixels, not a hard staircase.
        EXPECT_GT(partial, 1500);
        EXPECT_LE(worst, 2) << "edges darker or lighter than drawn";
    }
}

// White props (the front panel, the cup, the dots across the head) would melt into a white window;
// the figure's edge keeps every point of its outline apart from white, black and mid-grey.
TEST(BuiltInMedia, theSilhouetteStandsOutFromWhiteBlackAndGreyAtEveryOutlinePoint) {
    for (const BuiltIn &builtIn : builtIns) {
        const QString name = QString::fromLatin1(builtIn.resource);
        SCOPED_TRACE(builtIn.resource);
        QList<QImage> frames{QImage(mediaFile(name + "-end.png"))};
        const int middle = clipFrameCount(name, Clip::intro) / 2;
        forEachFrame(mediaFile(name + ".mov"), [&](int i, const QImage &frame, const QRect &) {
            if (i == middle) {
                frames << frame.copy();
            }
        });
        ASSERT_EQ(frames.size(), 2);
        for (const QImage &frame : frames) {
            ASSERT_FALSE(frame.isNull());
            for (const QRgb background : {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128)}) {
                const Legibility seen = legibilityOver(frame, background);
                EXPECT_GT(seen.outlinePoints, 500);
                EXPECT_EQ(seen.faintPoints, 0)
                    << "over #" << std::hex << background << std::dec << " the outline fades at (" << seen.faintest.x()
                    << "," << seen.faintest.y() << "), contrast " << seen.faintestContrast;
            }
        }
    }
}

// The check above fails for a figure without its edge: a white shape vanishes over white.
TEST(BuiltInMedia, aWhiteShapeWithoutTheEdgeFailsTheLegibilityCheck) {
    QImage bare(200, 200, QImage::Format_ARGB32_Premultiplied);
    bare.fill(Qt::transparent);
    {
        QPainter painter(&bare);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(100, 100), 50, 50);
    }
    EXPECT_GT(legibilityOver(bare, qRgb(255, 255, 255)).faintPoints, 100);
    EXPECT_EQ(legibilityOver(withLegibleEdge(bare), qRgb(255, 255, 255)).faintPoints, 0);
    EXPECT_EQ(legibilityOver(withLegibleEdge(bare), qRgb(0, 0, 0)).faintPoints, 0);
    EXPECT_EQ(legibilityOver(withLegibleEdge(bare), qRgb(128, 128, 128)).faintPoints, 0);
}

TEST(BuiltInMedia, figureStandsInTheLowerRightOfWhatEveryDisplayKeeps) {
    for (const BuiltIn &builtIn : builtIns) {
        const QString name = QString::fromLatin1(builtIn.resource);
        SCOPED_TRACE(builtIn.resource);
        std::vector<QRect> bounds;
        const FrameVisitor collect = [&](int, const QImage &, const QRect &content) { bounds.push_back(content); };
        forEachFrame(mediaFile(name + ".mov"), collect);
        forEachFrame(mediaFile(name + "-idle.mov"), collect);
        ASSERT_GT(bounds.size(), size_t(150));
        // After the entrance (0.9 s) every frame lies inside the area that 4:3 to 21:9 crops keep.
        for (size_t i = size_t(movieFramesPerSecond); i < bounds.size(); ++i) {
            EXPECT_TRUE(keptArea.contains(bounds[i])) << "frame " << i;
            EXPECT_GT(bounds[i].left(), keptArea.center().x()) << "frame " << i;
            EXPECT_GT(bounds[i].top(), keptArea.center().y() - 150) << "frame " << i;
        }
        // About a quarter of the display's height.
        const QRect standing = bounds.back();
        EXPECT_GE(standing.height(), 1080 * 22 / 100);
        EXPECT_LE(standing.height(), 1080 * 32 / 100);
        // The entrance pops up out of the floor where she will stand: visible from the first frame, small and
        // squashed, then stretched taller than she stands, and down again on her feet.
        ASSERT_FALSE(bounds[0].isEmpty());
        EXPECT_LT(bounds[0].height(), standing.height() / 2);
        EXPECT_NEAR(bounds[0].bottom(), standing.bottom(), 12);
        EXPECT_NEAR(bounds[0].center().x(), standing.center().x(), 30);
        int tallest = 0;
        for (int i = 0; i < 12; ++i) {
            tallest = std::max(tallest, bounds[i].height());
        }
        EXPECT_GT(tallest, standing.height() + 20) << "no stretch as she rises";
        const int landing = int(0.46 * movieFramesPerSecond);
        EXPECT_NEAR(bounds[landing].bottom(), standing.bottom(), 6) << "not on the floor when she lands";
        EXPECT_LT(bounds[landing].height(), standing.height()) << "no squash as she lands";
    }
}

// The build renders the media from the SVG an illustrator edits: a colour changed there is the colour of the frames.
TEST(BuiltInMedia, aColourChangedInTheArtIsTheColourOfTheRenderedFrames) {
    QFile source(artFile);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray svg = source.readAll();
    const QByteArray appleRed = ".apple { fill:#e9394e }";
    ASSERT_TRUE(svg.contains(appleRed)) << "the palette no longer names the apple's colour this way";
    QTemporaryDir dir;
    struct Case {
        const char *palette;
        QRgb expected;
    };
    for (const Case &c : {Case{".apple { fill:#e9394e }", qRgb(0xe9, 0x39, 0x4e)},
                          Case{".apple { fill:#2fb84a }", qRgb(0x2f, 0xb8, 0x4a)}}) {
        SCOPED_TRACE(c.palette);
        QByteArray changed = svg;
        changed.replace(appleRed, c.palette);
        const QString copy = dir.filePath(QStringLiteral("companion.svg"));
        QFile out(copy);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(changed);
        out.close();
        const QString output = dir.filePath(QStringLiteral("media"));
        QProcess render;
        render.start(QStringLiteral(RESTOVA_COMPANION_RENDER),
                     {QStringLiteral("--art"), copy, QStringLiteral("--action"), QStringLiteral("fruit"),
                      QStringLiteral("--output"), output});
        ASSERT_TRUE(render.waitForFinished(120000));
        ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
        // The held apple in the idle's first pose, decoded from the rendered loop.
        QImage first;
        forEachFrame(output + QStringLiteral("/fruit-idle.mov"), [&](int index, const QImage &frame, const QRect &) {
            if (index == 0) {
                first = frame.copy();
            }
        });
        ASSERT_FALSE(first.isNull());
        int apple = 0, red = 0;
        for (int y = stageRect.top(); y <= stageRect.bottom(); ++y) {
            for (int x = stageRect.left(); x <= stageRect.right(); ++x) {
                const QRgb p = first.pixel(x, y);
                const auto near = [&](QRgb want) {
                    return qAlpha(p) == 255 && std::abs(qRed(p) - qRed(want)) <= 3 &&
                           std::abs(qGreen(p) - qGreen(want)) <= 3 && std::abs(qBlue(p) - qBlue(want)) <= 3;
                };
                apple += near(c.expected);
                red += near(qRgb(0xe9, 0x39, 0x4e));
            }
        }
        EXPECT_GT(apple, 100);
        if (c.expected != qRgb(0xe9, 0x39, 0x4e)) {
            EXPECT_EQ(red, 0) << "the old colour is still drawn";
        }
    }
}

TEST(BuiltInMedia, lookupFindsTheBuiltInMediaAndAnInstalledPackageStillWins) {
    const ScopedEnv media("RESTOVA_MEDIA_DIR", mediaFolder.toUtf8());
    QTemporaryDir library;
    for (const BuiltIn &builtIn : builtIns) {
        const QString name = QString::fromLatin1(builtIn.resource);
        SCOPED_TRACE(builtIn.resource);
        EXPECT_EQ(introVideoURL(builtIn.action, library.path()),
                  QFileInfo(mediaFile(name + ".mov")).absoluteFilePath());
        EXPECT_EQ(idleVideoURL(builtIn.action, library.path()),
                  QFileInfo(mediaFile(name + "-idle.mov")).absoluteFilePath());
        const auto end = endFrameImage(builtIn.action, library.path());
        ASSERT_TRUE(end);
        EXPECT_EQ(end->size(), QSize(1920, 1080));
    }
    EXPECT_EQ(resourceLocation("MenuBarIcon-64", "png"), QFileInfo(mediaFile("MenuBarIcon-64.png")).absoluteFilePath());
    EXPECT_FALSE(introVideoURL(ActionID::custom(QUuid::createUuid()), library.path()));

    // A package for water replaces all three, even the media it leaves out.
    const QString package = library.filePath("water.buddyaction");
    ASSERT_TRUE(QDir().mkpath(package));
    copyFile(mediaFile("fruit.mov"), package + "/intro.mov");
    QFile manifest(package + "/manifest.json");
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"schemaVersion":1,"actionID":"water","introFile":"intro.mov","width":1920,"height":1080})");
    manifest.close();
    EXPECT_EQ(introVideoURL(ActionID::water(), library.path()), package + "/intro.mov");
    EXPECT_FALSE(idleVideoURL(ActionID::water(), library.path()));
    EXPECT_FALSE(endFrameImage(ActionID::water(), library.path()));
    EXPECT_EQ(introVideoURL(ActionID::fruit(), library.path()), QFileInfo(mediaFile("fruit.mov")).absoluteFilePath());

    // Pointed at a folder without media, the built-in actions have none and show the card.
    const ScopedEnv nowhere("RESTOVA_MEDIA_DIR", library.filePath("empty").toUtf8());
    EXPECT_FALSE(introVideoURL(ActionID::fruit(), library.path()));
    EXPECT_FALSE(resourceLocation("MenuBarIcon-64", "png"));
}

TEST(BuiltInMedia, iconsComeInEverySizeAndReadAsABadge) {
    const QImage tray(mediaFile("MenuBarIcon-64.png"));
    ASSERT_EQ(tray.size(), QSize(64, 64));
    ASSERT_TRUE(tray.hasAlphaChannel());
    // A round badge: clear corners, an opaque middle holding the face's skin and the dark hair.
    EXPECT_EQ(qAlpha(tray.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(tray.pixel(62, 62)), 0);
    EXPECT_EQ(qAlpha(tray.pixel(32, 32)), 255);
    int skin = 0, dark = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QColor c = tray.pixelColor(x, y);
            skin += std::abs(c.red() - 255) < 6 && std::abs(c.green() - 219) < 8 && std::abs(c.blue() - 201) < 8;
            dark += c.alpha() == 255 && c.red() < 80 && c.green() < 70 && c.blue() < 130 && c.blue() > c.red() + 20;
        }
    }
    EXPECT_GT(skin, 400);
    EXPECT_GT(dark, 300);

    for (const int size : applicationIconSizes) {
        const QString file = iconFolder + QStringLiteral("/%1x%1/apps/io.velmora.Restova.png").arg(size);
        QImageReader reader(file);
        EXPECT_EQ(reader.size(), QSize(size, size)) << file.toStdString();
    }
    // The scalable icon draws what the 128-pixel one shows.
    QSvgRenderer svg(iconFolder + QStringLiteral("/scalable/apps/io.velmora.Restova.svg"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 128, 128));
    QImage drawn(128, 128, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        svg.render(&painter);
    }
    const QImage png = QImage(iconFolder + QStringLiteral("/128x128/apps/io.velmora.Restova.png"))
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = png.pixel(x, y);
            differing += std::abs(qAlpha(a) - qAlpha(b)) > 24 || std::abs(qRed(a) - qRed(b)) > 24 ||
                         std::abs(qGreen(a) - qGreen(b)) > 24 || std::abs(qBlue(a) - qBlue(b)) > 24;
        }
    }
    EXPECT_LT(differing, 128 * 128 / 100);
}
