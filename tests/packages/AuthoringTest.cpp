/*
 * Tests how a package is made from an author's own animation, first through the layout and
 * manifest functions called directly, then through whole runs of restova-pack new. The direct
 * tests fix the numbers for a 1920×1080 frame: the kept area, the standing room inside it and the
 * target rectangle for each placement. The run tests make an input in a temporary folder, start
 * the tool, and judge its exit code, its two output streams and the files it wrote. Movies are
 * read back as rectangles per frame, which are compared with the same layout functions. Refused
 * runs must also leave the folder as it was.
 */
#include "packages/ActionPackage.h"
#include "packages/authoring/CharacterPlacement.h"
#include "packages/authoring/PackageAuthoring.h"
#include "packages/AuthoringFixtures.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// The frame size a package gets when --size is absent; the movies and end frames read back below
// must have exactly this size.
const QSize fullHd(1920, 1080);

// What a display of the given shape shows of a 16:9 frame under aspect fill, in frame pixels.
QRect shownOnDisplay(const QSize &frame, double aspect) {
    // A display wider than the frame fills its width and cuts rows at the top and bottom;
    // otherwise the full height shows and columns are cut at the sides. An equal aspect takes the
    // second path and cuts nothing, up to rounding.
    if (aspect > double(frame.width()) / frame.height()) {
        // Rounded up, so a row that is only partly visible still counts as shown. For 1920×1080 at
        // 2560:1080 this gives 810 rows, starting at (1080 - 810) / 2 = 135.
        const int height = int(std::ceil(frame.width() / aspect));
        return {0, (frame.height() - height) / 2, frame.width(), height};
    }
    // The same rounding for columns: 1080 × 4/3 = 1440 of 1920, starting at 240.
    const int width = int(std::ceil(frame.height() * aspect));
    return {(frame.width() - width) / 2, 0, width, frame.height()};
}

// The expected rectangle is the overlap of the two extremes: 4:3 leaves columns 240 to 1679,
// 2560:1080 leaves rows 135 to 944. The loop then repeats the claim for frames that are not 16:9,
// where no fixed rectangle is written down and only containment is checked.
TEST(CharacterPlacement, KeptAreaIsWhatEveryDisplayFrom4By3To21By9Shows) {
    EXPECT_EQ(keptArea(fullHd), QRect(240, 135, 1440, 810)); // the built-in media's
    for (const QSize &frame : {fullHd, QSize(1280, 720), QSize(1000, 1000), QSize(640, 480)}) {
        const QRect kept = keptArea(frame);
        // 5:4 is not in this list because the kept area does not promise to fit it. The narrower
        // standing room covers that shape, as the Layout tests check.
        for (const double aspect : {4.0 / 3.0, 16.0 / 10.0, 16.0 / 9.0, 2560.0 / 1080.0}) {
            EXPECT_TRUE(shownOnDisplay(frame, aspect).contains(kept))
                << frame.width() << "x" << frame.height() << " on " << aspect;
        }
    }
}

// One placement on a 1920×1080 frame: the inputs of layoutCharacter, then the result it must give.
struct LayoutCase {
    const char *name;
    // Bounds of the character in its source picture. Only the size affects the target: the 100×100
    // box at (10, 20) and the one at (0, 0) both land on (1333, 643, 270, 270).
    QRect box;
    // Wanted character height as a fraction of the frame height, so 0.5 means 540 of 1080 pixels.
    // It is not reached when the width would not fit.
    double share;
    CharacterPlace place;
    bool pixelArt;
    // Where the scaled box must land, in frame pixels. For the lower right the last column is 1602
    // and the last row 912, so a 150×270 character starts at 1602 - 150 + 1 = 1453 and 912 - 270 +
    // 1 = 643.
    QRect target;
    // Nearest neighbour is expected only when the source is pixel art and the scale is whole: 270
    // / 54 = 5 qualifies, 270 / 100 = 2.7 does not. The same 5× scale of a drawing still uses
    // Lanczos.
    ScaleFilter filter;
    // True when the width, not the share, decided the scale. A 1000×100 box at 2.7 would be 2700
    // wide, so it is cut to the room's 1286, which makes it 128.6, rounded to 129, pixels high.
    bool shrunk;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

// Besides the exact target, each case must satisfy the two promises behind it: inside the kept
// area and visible on a 5:4 display. A change to the margin or the share that moves the targets
// can then still be judged by these rules.
TEST_P(Layout, ScalesToTheShareAndStandsInsideTheKeptArea) {
    const LayoutCase &c = GetParam();
    const CharacterLayout layout = layoutCharacter(fullHd, c.box, c.share, c.place, c.pixelArt);
    EXPECT_EQ(layout.target, c.target);
    EXPECT_EQ(layout.filter, c.filter);
    EXPECT_EQ(layout.shrunkToFit, c.shrunk);
    EXPECT_TRUE(keptArea(fullHd).contains(layout.target));
    EXPECT_TRUE(shownOnDisplay(fullHd, 5.0 / 4.0).contains(layout.target));
    EXPECT_EQ(standingRoom(fullHd), QRect(317, 167, 1286, 746));
}

// 1080 × 0.25 = 270 pixels high; 32 pixels of air inside (285, 135)–(1634, 944), the kept area less what a
// 5:4 display cuts: (317, 167)–(1602, 912).
INSTANTIATE_TEST_SUITE_P(Places, Layout,
                         ::testing::Values(LayoutCase{"lowerRight",
                                                      {10, 20, 100, 100},
                                                      0.25,
                                                      CharacterPlace::lowerRight,
                                                      false,
                                                      {1333, 643, 270, 270},
                                                      ScaleFilter::lanczos,
                                                      false},
                                           LayoutCase{"lowerLeft",
                                                      {0, 0, 50, 100},
                                                      0.25,
                                                      CharacterPlace::lowerLeft,
                                                      false,
                                                      {317, 643, 135, 270},
                                                      ScaleFilter::lanczos,
                                                      false},
                                           LayoutCase{"centre",
                                                      {0, 0, 100, 100},
                                                      0.5,
                                                      CharacterPlace::centre,
                                                      false,
                                                      {690, 270, 540, 540},
                                                      ScaleFilter::lanczos,
                                                      false},
                                           LayoutCase{"pixelArtIntegerScale",
                                                      {0, 0, 30, 54},
                                                      0.25,
                                                      CharacterPlace::lowerRight,
                                                      true,
                                                      {1453, 643, 150, 270},
                                                      ScaleFilter::neighbor,
                                                      false},
                                           LayoutCase{"pixelArtFractionalScale",
                                                      {0, 0, 100, 100},
                                                      0.25,
                                                      CharacterPlace::lowerRight,
                                                      true,
                                                      {1333, 643, 270, 270},
                                                      ScaleFilter::lanczos,
                                                      false},
                                           LayoutCase{"drawingIntegerScale",
                                                      {0, 0, 30, 54},
                                                      0.25,
                                                      CharacterPlace::lowerRight,
                                                      false,
                                                      {1453, 643, 150, 270},
                                                      ScaleFilter::lanczos,
                                                      false},
                                           LayoutCase{"tooWideShrinks",
                                                      {0, 0, 1000, 100},
                                                      0.25,
                                                      CharacterPlace::lowerRight,
                                                      false,
                                                      {317, 784, 1286, 129},
                                                      ScaleFilter::lanczos,
                                                      true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Writes a manifest with all optional fields set, checks the order of the keys in the raw text,
// then decodes it again. The second half clears the optional fields and expects their keys to
// vanish.
TEST(ManifestText, KeysInTheDocumentedOrderAndReadBackUnchanged) {
    ActionPackageManifest manifest;
    manifest.schemaVersion = 2;
    manifest.actionID = *ActionID::fromRawValue(QStringLiteral("custom-0b8f3c1e-2f6a-4f0e-9a51-7d2c8e3b4a10"));
    manifest.introFile = QStringLiteral("intro.mov");
    manifest.idleFile = QStringLiteral("idle.mov");
    manifest.endFrameFile = QStringLiteral("end.png");
    manifest.width = 1920;
    manifest.height = 1080;
    // Quotes, a backslash and Chinese characters need correct escaping and encoding; a writer that
    // pasted the names in unchanged would produce text that does not decode to the same names.
    manifest.names = ActionNames{QStringLiteral("挥手 \"嗨\""), QStringLiteral("Wave \\ \"hi\"")};
    manifest.ending = ActionEnding::dismiss;
    const QByteArray text = manifestText(manifest);
    // Starting at -1 makes a missing key fail even in first place, since indexOf also returns -1
    // and -1 is not greater than -1.
    qsizetype previous = -1;
    for (const char *key :
         {"schemaVersion", "actionID", "introFile", "idleFile", "endFrameFile", "width", "height", "names", "ending"}) {
        // The search includes both quotes and the colon, so it matches a key and not the same word
        // inside a value, such as a file name.
        const qsizetype at = text.indexOf(QByteArray("\"") + key + "\":");
        EXPECT_GT(at, previous) << key;
        previous = at;
    }
    const auto decoded = decodeManifest(text);
    // Stops the test here on failure, because the lines below dereference the decoded value. The
    // text is printed to show what was rejected.
    ASSERT_TRUE(decoded.ok()) << text.toStdString();
    EXPECT_EQ(decoded->names, manifest.names);
    EXPECT_EQ(decoded->ending, manifest.ending);
    EXPECT_EQ(decoded->actionID, manifest.actionID);
    EXPECT_EQ(decoded->idleFile, manifest.idleFile);

    // The smallest form: schema 1 with a built-in action. Unset optional fields must be left out
    // altogether, not written as null or empty, and the result must still decode.
    manifest.schemaVersion = 1;
    manifest.actionID = ActionID::water();
    manifest.names.reset();
    manifest.ending.reset();
    manifest.idleFile.reset();
    const QByteArray plain = manifestText(manifest);
    EXPECT_FALSE(plain.contains("names"));
    EXPECT_FALSE(plain.contains("ending"));
    EXPECT_FALSE(plain.contains("idleFile"));
    EXPECT_TRUE(decodeManifest(plain).ok());
}

// Hidden entries beside an output are staging folders left behind.
QStringList leftovers(const QString &folder) {
    // Names that start with a dot are listed by QDir only with the Hidden flag; without it this
    // list would be empty whatever was left behind. The filter then drops the ordinary entries.
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

// Reads the id straight from the JSON, without the package decoder, so a test can compare ids
// before and after a run. A file that is missing or not JSON gives an empty string.
QString actionOf(const QString &package) {
    QFile file(package + QStringLiteral("/manifest.json"));
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("actionID")).toString();
}

// Adds the two titles a new custom action needs; a run without one of them ends with exit code 2.
// Cases about the names themselves, or about a built-in action, build their lists without this
// helper.
QStringList named(const QStringList &arguments) {
    return arguments + QStringList{"--name-en", "Wave", "--name-zh", "挥手"};
}

// Shared setup for the tests that run the tool: a temporary home, English messages for the texts
// compared below, and a folder for inputs and outputs that is deleted with the fixture.
class Authoring : public ::testing::Test {
protected:
    TempHome home;
    ScopedEnv language{"LANGUAGE", "en"};
    QTemporaryDir folder;
};

// One kind of animation with a placement. The placement is the word given to --place and also
// selects which edges the test measures.
struct InputCase {
    // Becomes part of the test's name, so it must be unique in its list and use only letters,
    // digits and underscores, as GoogleTest requires.
    const char *name;
    AnimationKind kind;
    const char *place;
    // Further options this kind needs. The PNG folder gets --fps, since a row of still pictures
    // carries no timing of its own.
    QStringList extra;
};

// Authoring already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AuthoringInputs : public Authoring, public ::testing::WithParamInterface<InputCase> {};

// Each kind of animation an author has becomes a package that passes the checks and whose character
// stands a quarter of the frame high where --place puts it, inside what every display shows.
TEST_P(AuthoringInputs, BecomesAPackageThatPassesAndStandsInTheKeptArea) {
    const InputCase &c = GetParam();
    const QString input = makeAnimation(folder.path(), QStringLiteral("input"), {c.kind});
    const QString output = folder.path() + QStringLiteral("/Made.buddyaction");
    const ToolRun made = runPack(
        QStringList{"new", output, "--intro", input, "--name-en", "Wave", "--name-zh", "挥手", "--place", c.place} +
        c.extra);
    // Everything after this reads the package, so a failed run ends the test here with the tool's
    // own message.
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_TRUE(made.err.isEmpty()) << "no progress without a terminal: " << made.err.toStdString();
    // The id is made by the tool, so the test cannot know it beforehand: it takes it from the
    // manifest, then expects the same id on standard output and the prefix of a custom action.
    const QString action = actionOf(output);
    EXPECT_TRUE(made.out.contains(action)) << made.out.toStdString();
    EXPECT_TRUE(action.startsWith(QStringLiteral("custom-")));

    const ToolRun checked = runPack({"check", output});
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
    // No --ending was given, so this also fixes the default, stay. One second and the 30 frames
    // counted below mean 30 frames per second, including for the PNG folder read at 10.
    EXPECT_TRUE(checked.out.contains(QStringLiteral("schema 2, ending stay, size 1920×1080, intro 1 s")))
        << checked.out.toStdString();
    // Runs after both the making and the checking, so a hidden folder left by either one is found.
    EXPECT_TRUE(leftovers(folder.path()).isEmpty()) << leftovers(folder.path()).join(' ').toStdString();

    const MovieAlpha movie = readMovieAlpha(output + QStringLiteral("/intro.mov"));
    EXPECT_EQ(movie.codec, QStringLiteral("qtrle"));
    EXPECT_EQ(movie.pixelFormat, QStringLiteral("argb"));
    EXPECT_EQ(movie.size, fullHd);
    EXPECT_EQ(movie.frames.size(), 30);
    const QRect kept = keptArea(fullHd);
    const QRect fiveByFour = shownOnDisplay(fullHd, 5.0 / 4.0);
    // Checked frame by frame, not only on the union, so that a failure names the frame. An empty
    // rectangle means that nothing visible was drawn in it.
    for (qsizetype i = 0; i < movie.frames.size(); ++i) {
        EXPECT_FALSE(movie.frames[i].isEmpty()) << "frame " << i;
        EXPECT_TRUE(kept.contains(movie.frames[i])) << "frame " << i;
        EXPECT_TRUE(fiveByFour.contains(movie.frames[i])) << "frame " << i;
    }
    // The area the character covers over the whole movie. Its height must be 270, a quarter of
    // 1080, and its width over one and a half times that. Placing each frame on its own would hold
    // the disc still, and the union would be only about as wide as it is high.
    const QRect character = movie.united;
    EXPECT_NEAR(character.height(), 270, 1);
    // The disc moves right: the union is wider than one frame's disc.
    EXPECT_GT(character.width(), character.height() * 3 / 2);
    const QRect room = standingRoom(fullHd);
    const QString place = QString::fromLatin1(c.place);
    // For the centre, the bottom lies half the character's height below the middle of the room:
    // row 539 + 135 = 674. Both lower placements stand on the room's last row, 912.
    EXPECT_NEAR(character.bottom(), place == QLatin1String("centre") ? room.center().y() + 135 : room.bottom(), 2);
    if (place == QLatin1String("lower-right")) {
        EXPECT_NEAR(character.right(), room.right(), 2);
    } else if (place == QLatin1String("lower-left")) {
        EXPECT_NEAR(character.left(), room.left(), 2);
    } else {
        // The centre placement has no edge to touch, so its middle is compared with the middle of
        // the room.
        EXPECT_NEAR(character.center().x(), room.center().x(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AuthoringInputs,
    ::testing::Values(InputCase{"transparentGif", AnimationKind::gif, "lower-right", {}},
                      InputCase{"apng", AnimationKind::apng, "lower-left", {}},
                      InputCase{"animatedWebP", AnimationKind::webp, "centre", {}},
                      InputCase{"vp9AlphaWebm", AnimationKind::vp9Webm, "lower-right", {}},
                      InputCase{"proRes4444", AnimationKind::prores4444, "lower-left", {}},
                      InputCase{"pngFrameFolder", AnimationKind::pngFolder, "lower-right", {"--fps", "10"}}),
    [](const auto &info) { return std::string(info.param.name); });

// The idle loop and the end frame keep the intro's place: the hand-over does not jump.
TEST_F(Authoring, IdleAndEndFrameShareTheIntrosPlace) {
    const QString intro = makeAnimation(folder.path(), QStringLiteral("intro.gif"), {AnimationKind::gif});
    // Starts from the default motion and then removes it, so that the idle disc rests exactly
    // where the intro's first frame has it.
    AnimationSpec resting{AnimationKind::apng};
    resting.x1 = resting.x0; // stands where the intro started
    const QString idle = makeAnimation(folder.path(), QStringLiteral("idle.apng"), resting);
    const QString output = folder.path() + QStringLiteral("/Made.buddyaction");
    // With --end last no picture is supplied; the end frame is taken from the last video of the
    // action, which is the idle loop here.
    const ToolRun made = runPack({"new", output, "--intro", intro, "--idle", idle, "--end", "last", "--name-en", "Wave",
                                  "--name-zh", "挥手", "--ending", "dismiss"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(runPack({"check", output}).exitCode, 0);

    const MovieAlpha introMovie = readMovieAlpha(output + QStringLiteral("/intro.mov"));
    const MovieAlpha idleMovie = readMovieAlpha(output + QStringLiteral("/idle.mov"));
    // Scaled alike: the disc is as high in both; placed alike: the idle disc sits at the intro's start.
    EXPECT_NEAR(idleMovie.united.height(), introMovie.united.height(), 1);
    // The intro moves and so covers more ground than the idle disc. An idle video laid out by its
    // own bounds would stand at the room's right edge, far from the intro's first frame; this line
    // catches that.
    EXPECT_NEAR(idleMovie.united.left(), introMovie.frames.first().left(), 2);
    EXPECT_NEAR(idleMovie.united.bottom(), introMovie.united.bottom(), 1);
    // Guards the comparison itself: if the idle disc moved like the intro, the checks above could
    // pass without showing that a resting character keeps the place.
    EXPECT_LT(idleMovie.united.width(), introMovie.united.width() - 100);

    QImage end(output + QStringLiteral("/end.png"));
    ASSERT_FALSE(end.isNull());
    EXPECT_EQ(end.size(), fullHd);
    // QImage treats pictures in different pixel formats as unequal, so both sides need the same
    // format before they are compared pixel by pixel.
    end = end.convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(end, idleMovie.last) << "end.png is the idle video's last frame";

    QFile manifest(output + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    // Read as plain JSON to check the words written to the file, not what the decoder makes of
    // them.
    const QJsonObject json = QJsonDocument::fromJson(manifest.readAll()).object();
    EXPECT_EQ(json.value("schemaVersion").toInt(), 2);
    EXPECT_EQ(json.value("idleFile").toString(), "idle.mov");
    EXPECT_EQ(json.value("endFrameFile").toString(), "end.png");
    EXPECT_EQ(json.value("ending").toString(), "dismiss");
    EXPECT_EQ(json.value("names").toObject().value("zh").toString(), "挥手");
}

// An end frame drawn separately, on the intro's canvas, stands where the intro put the character.
TEST_F(Authoring, AnEndFramePngTakesTheIntrosPlacement) {
    const QString intro = makeAnimation(folder.path(), QStringLiteral("intro.gif"), {AnimationKind::gif});
    // The intro's disc where it starts (x 40 of 160), as a still PNG.
    QImage still(160, 120, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared to transparent before the disc is
    // drawn.
    still.fill(Qt::transparent);
    for (int y = 0; y < still.height(); ++y) {
        for (int x = 0; x < still.width(); ++x) {
            // Distance from the disc's centre, with a hard edge: on row 60 the columns 17 to 63
            // are filled, as 23 is below 24 and 24 is not.
            if (std::hypot(x - 40, y - 60) < 24) {
                still.setPixelColor(x, y, QColor(40, 90, 200));
            }
        }
    }
    ASSERT_TRUE(still.save(folder.path() + QStringLiteral("/end.png")));
    const QString output = folder.path() + QStringLiteral("/Made.buddyaction");
    const ToolRun made = runPack(named({"new", output, "--intro", intro, "--end", folder.path() + "/end.png"}));
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(runPack({"check", output}).exitCode, 0);

    const MovieAlpha introMovie = readMovieAlpha(output + QStringLiteral("/intro.mov"));
    QImage end(output + QStringLiteral("/end.png"));
    // A picture that could not be loaded has an empty size, so this also stops the test when
    // end.png is missing.
    ASSERT_EQ(end.size(), fullHd);
    // Starts as a null rectangle, which a union ignores, so the first visible pixel needs no
    // special case. If nothing was drawn, it stays null and the position checks below fail.
    QRect drawn;
    for (int y = 0; y < end.height(); ++y) {
        for (int x = 0; x < end.width(); ++x) {
            if (qAlpha(end.pixel(x, y)) != 0) {
                drawn |= QRect(x, y, 1, 1);
            }
        }
    }
    EXPECT_NEAR(drawn.left(), introMovie.frames.first().left(), 2);
    EXPECT_NEAR(drawn.top(), introMovie.frames.first().top(), 2);
    EXPECT_NEAR(drawn.height(), introMovie.frames.first().height(), 2);
    // Colour (40, 90, 200) is 28, 5a, c8 in hexadecimal. The middle of the disc is sampled because
    // scaling blends the pixels at its edge. QColor ignores alpha here, so this compares the
    // colour alone.
    EXPECT_EQ(QColor(end.pixel(drawn.center())).name(), QStringLiteral("#285ac8")) << "the colours are kept";
}

// A package for a built-in action has neither names nor an ending, hence schema 1. The second run
// adds a name and must end with 2; it writes to another output, so the first package cannot be the
// cause of the refusal.
TEST_F(Authoring, ActionReplacesABuiltInActionsMediaWithSchemaOne) {
    const QString intro = makeAnimation(folder.path(), QStringLiteral("intro.gif"), {AnimationKind::gif});
    const QString output = folder.path() + QStringLiteral("/Water.buddyaction");
    const ToolRun made = runPack({"new", output, "--intro", intro, "--action", "water", "--size", "640x360"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(actionOf(output), QStringLiteral("water"));
    const ToolRun checked = runPack({"check", output});
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("schema 1, ending none (stays), size 640×360"))) << checked.out.toStdString();
    // A built-in action keeps its title and ending.
    EXPECT_EQ(runPack({"new", folder.path() + "/Other.buddyaction", "--intro", intro, "--action", "water", "--name-en",
                       "Water"})
                  .exitCode,
              2);
}

// One refused run: the options that follow the output, the exit code, and a piece of the message
// on standard error.
struct RefusalCase {
    const char *name;
    // A function and not a list, because the case table is built before any temporary folder
    // exists. Calling it also creates the input files inside the test's folder.
    std::function<QStringList(const QString &folder)> arguments;
    int exitCode;
    const char *says;
};

class AuthoringRefusals : public Authoring, public ::testing::WithParamInterface<RefusalCase> {};

// Refused inputs say what is wrong and what to do, exit with restova-pack's codes and leave nothing behind.
TEST_P(AuthoringRefusals, ExitCodeMessageAndNothingLeft) {
    const RefusalCase &c = GetParam();
    const QStringList arguments = c.arguments(folder.path());
    // Taken after the inputs are made and before the tool runs; taken earlier, the inputs would
    // count as leftovers. Hidden entries are included so that a staging folder is noticed too.
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const ToolRun run = runPack(QStringList{"new", folder.path() + "/Made.buddyaction"} + arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// The codes fall into groups: 12 for a picture or video without transparency, 14 for one that is
// too long, 20 for an input that cannot be read, and 2 for options that are wrong in themselves.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AuthoringRefusals,
    ::testing::Values(
        RefusalCase{"opaqueMp4",
                    [](const QString &f) {
                        return named({"--intro", makeAnimation(f, "opaque.mp4", {AnimationKind::opaqueMp4})});
                    },
                    12, "has no transparent pixels; export with an alpha channel, for example"},
        RefusalCase{"opaqueGif",
                    [](const QString &f) {
                        return named({"--intro", makeAnimation(f, "opaque.gif", {AnimationKind::opaqueGif})});
                    },
                    12, "has no transparent pixels"},
        RefusalCase{"opaqueIdle",
                    [](const QString &f) {
                        // The intro is acceptable, so the message has to name idle.mp4; a check of
                        // the intro alone would let this case through.
                        return named({"--intro", makeAnimation(f, "intro.gif", {AnimationKind::gif}), "--idle",
                                      makeAnimation(f, "idle.mp4", {AnimationKind::opaqueMp4})});
                    },
                    12, "idle.mp4"},
        RefusalCase{"longerThan30Seconds",
                    [](const QString &f) {
                        // Lasts 31 seconds, one more than allowed. The message must point to
                        // --trim, which the trim test below uses on the same animation.
                        AnimationSpec spec{AnimationKind::gif, 64, 48, 31, 2, 10, 15, 45, 24};
                        return named({"--intro", makeAnimation(f, "long.gif", spec)});
                    },
                    14, "--trim"},
        RefusalCase{"textFile",
                    [](const QString &f) {
                        QFile text(f + "/notes.txt");
                        EXPECT_TRUE(text.open(QIODevice::WriteOnly));
                        // The text may still sit in QFile's buffer here. It reaches the disk when
                        // the file object is destroyed at the end of the lambda, which is before
                        // the tool starts.
                        text.write("not an animation\n");
                        return named({"--intro", text.fileName()});
                    },
                    20, "cannot be read as an animation"},
        RefusalCase{"missingInput",
                    [](const QString &f) {
                        return named({"--intro", f + "/absent.gif"});
                    },
                    20, "absent.gif"},
        RefusalCase{"emptyFrameFolder",
                    [](const QString &f) {
                        QDir(f).mkdir("frames");
                        return named({"--intro", f + "/frames"});
                    },
                    20, "holds no pictures"},
        RefusalCase{
            "missingChineseName",
            [](const QString &f) {
                // Spelled out without named(), which would supply the missing title.
                return QStringList{"--intro", makeAnimation(f, "intro.gif", {AnimationKind::gif}), "--name-en", "Wave"};
            },
            2, "--name-zh"},
        RefusalCase{"blankName",
                    [](const QString &f) {
                        // A title of spaces is present but unusable, so it gets its own message
                        // and not the one for a missing option.
                        return QStringList{"--intro",   makeAnimation(f, "intro.gif", {AnimationKind::gif}),
                                           "--name-en", "   ",
                                           "--name-zh", "挥手"};
                    },
                    2, "cannot be used"},
        RefusalCase{
            "opaqueEndFrame",
            [](const QString &f) {
                // RGB32 stores no alpha, so the saved picture is opaque all over.
                QImage flat(64, 48, QImage::Format_RGB32);
                flat.fill(Qt::darkGreen);
                flat.save(f + "/end.png");
                return named({"--intro", makeAnimation(f, "intro.gif", {AnimationKind::gif}), "--end", f + "/end.png"});
            },
            12, "end.png"},
        RefusalCase{"badPlace",
                    [](const QString &) {
                        // x.gif does not exist, yet the expected code is 2 and not 20: the options
                        // are judged before any input is opened.
                        return named({"--intro", "x.gif", "--place", "top"});
                    },
                    2, "--place"}),
    [](const auto &info) { return std::string(info.param.name); });

// The input and the names are valid, so only the output's name can cause the refusal. The last
// check makes sure that no folder was created under the wrong name.
TEST_F(Authoring, OutputNotEndingInThePackageExtensionIsRefused) {
    const QString intro = makeAnimation(folder.path(), QStringLiteral("intro.gif"), {AnimationKind::gif});
    const ToolRun run = runPack(named({"new", folder.path() + "/Made", "--intro", intro}));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral(".buddyaction"))) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/Made"));
}

TEST_F(Authoring, TrimCutsALongAnimationToThirtySeconds) {
    // The same 31-second animation that is refused without --trim.
    AnimationSpec spec{AnimationKind::gif, 64, 48, 31, 2, 10, 15, 45, 24};
    const QString input = makeAnimation(folder.path(), QStringLiteral("long.gif"), spec);
    const QString output = folder.path() + QStringLiteral("/Made.buddyaction");
    const ToolRun made = runPack(named({"new", output, "--intro", input, "--trim", "--size", "320x180"}));
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const ToolRun checked = runPack({"check", output});
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("intro 30 s"))) << checked.out.toStdString();
}

// Runs the same command three times, telling the packages apart by their ids: each run that
// succeeds makes a new one. An unchanged id after the refusal shows that the old package is still
// there, and a different one after --force shows that it was replaced.
TEST_F(Authoring, AnExistingOutputIsKeptUnlessForcedThenReplacedInOneStep) {
    const QString intro = makeAnimation(folder.path(), QStringLiteral("intro.gif"), {AnimationKind::gif});
    const QString output = folder.path() + QStringLiteral("/Made.buddyaction");
    const QStringList arguments = named({"new", output, "--intro", intro, "--size", "320x180"});
    ASSERT_EQ(runPack(arguments).exitCode, 0);
    const QString first = actionOf(output);

    const ToolRun refused = runPack(arguments);
    // An output that is in the way shares code 20 with unreadable inputs, so the message, which
    // must mention --force, tells them apart.
    EXPECT_EQ(refused.exitCode, 20);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--force"))) << refused.err.toStdString();
    EXPECT_EQ(actionOf(output), first);

    const ToolRun forced = runPack(arguments + QStringList{"--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    const QString second = actionOf(output);
    EXPECT_NE(second, first);
    EXPECT_EQ(runPack({"check", output}).exitCode, 0);
    EXPECT_TRUE(leftovers(folder.path()).isEmpty()) << leftovers(folder.path()).join(' ').toStdString();
}

TEST_F(Authoring, ProgressShowsOnATerminalOnly) {
    const QString intro = makeAnimation(folder.path(), QStringLiteral("intro.gif"), {AnimationKind::gif});
    // With -e, script returns the exit code of the command it ran, and -c names that command; the
    // log goes to /dev/null. The terminal carries both output streams, so the progress line is
    // found in run.out. The shell splits the command, hence the quotes around the paths.
    const QString output = folder.path() + QStringLiteral("/Made.buddyaction");
    // script(1) gives the program a terminal.
    const QString command = QStringLiteral("'%1' new '%2' --intro '%3' --name-en Wave --name-zh Wave --size 320x180")
                                .arg(builtProgram(QStringLiteral("restova-pack")), output, intro);
    const ToolRun run = runTool(QStringLiteral("script"), {"-qec", command, "/dev/null"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("intro.mov: 30/30 frames"))) << run.out.toStdString();
}

TEST_F(Authoring, HelpDescribesTheCommandWithAWorkedExample) {
    const ToolRun help = runPack({"new", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: restova-pack new OUTPUT.buddyaction --intro FILE")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("Example: restova-pack new Wave.buddyaction --intro wave.gif")));
    EXPECT_TRUE(runPack({"--help"}).out.contains(QStringLiteral("new OUTPUT --intro FILE")));
    // Overrides the fixture's English for the last run only; the tool picks its language up from
    // the environment it is started with.
    ScopedEnv chinese("LANGUAGE", "zh_CN");
    EXPECT_TRUE(runPack({"new", "--help"}).out.startsWith(QStringLiteral("用法：restova-pack new")));
}

} // namespace
