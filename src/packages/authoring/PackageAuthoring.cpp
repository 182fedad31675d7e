/*
 * Builds an action package from an intro animation, an optional idle animation and an optional end
 * image. Each animation is decoded twice: a survey finds its visible box and length, then a render
 * samples it at the output rate, scales the box onto the canvas and encodes it. All surveys finish
 * before the first render, because inputs of equal size share one box. Results gather in a hidden
 * staging directory beside the output, are read back and validated, and only then move to the
 * final name. Once staging exists, failures go through one helper that removes it.
 */
#include "packages/authoring/PackageAuthoring.h"

#include "packages/ActionPackage.h"
#include "packages/authoring/AlphaMovieWriter.h"
#include "packages/authoring/AnimationReader.h"
#include "platform/FileMoves.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// Alpha at or below this is codec noise (lossy VP9 alpha), not part of the character.
constexpr int visibleAlpha = 12;

using Failure = AuthoringFailure;

// The last field stays empty here; authorPackage fills it itself when the finished package fails
// its checks, to carry the package error along.
Failure failure(AuthoringError error, const QString &subject, const QString &detail = {}) {
    return {error, subject, detail, std::nullopt};
}

// What the first pass learns about one input.
struct Survey {
    QSize size;
    QRect box; // union of the visible pixels of all frames
    bool palette = false;
    bool transparent = false; // some pixel somewhere is not fully opaque
    double seconds = 0;
    int frames = 0;
};

// alpha: Format_Alpha8.
void addVisible(const QImage &alpha, Survey &survey) {
    const int width = alpha.width();
    int top = -1;
    int bottom = -1;
    int left = width;
    int right = -1;
    // Starting from 0 keeps the flag set once an earlier frame has shown transparency; an opaque
    // later frame cannot clear it.
    uchar lowest = survey.transparent ? 0 : 255;
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar *row = alpha.constScanLine(y);
        // Whole-row minimum and maximum first: loops the compiler vectorises, and most rows are empty.
        uchar rowLowest = 255;
        uchar rowHighest = 0;
        for (int x = 0; x < width; ++x) {
            rowLowest = std::min(rowLowest, row[x]);
            rowHighest = std::max(rowHighest, row[x]);
        }
        lowest = std::min(lowest, rowLowest);
        if (rowHighest <= visibleAlpha) {
            continue;
        }
        // The row holds at least one pixel above the threshold, so both scans stop inside it
        // without a bounds check. An image of zero width never gets here, as its rowHighest stays
        // 0.
        int first = 0;
        while (row[first] <= visibleAlpha) {
            ++first;
        }
        int last = width - 1;
        while (row[last] <= visibleAlpha) {
            --last;
        }
        top = top < 0 ? y : top;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    survey.transparent = lowest != 255;
    if (top >= 0) {
        // Both corners are inclusive: columns 3 to 7 give a width of 5. Uniting with the initial
        // null box yields the new rectangle itself, so the first visible frame needs no special
        // case.
        survey.box |= QRect(QPoint(left, top), QPoint(right, bottom));
    }
}

Failure readFailure(const ReadFailure &read, const QString &path) {
    switch (read.problem) {
    case ReadProblem::noAlpha:
        return failure(AuthoringError::noAlpha, path, read.detail);
    case ReadProblem::notAnimation:
        return failure(AuthoringError::notAnimation, path, read.detail);
    case ReadProblem::unreadable:
        break;
    }
    return failure(AuthoringError::unreadableInput, path, read.detail);
}

// A frame's end when the input does not say how long it lasts: the previous gap, else one output frame.
double frameEnd(const AnimationFrame &frame, double previousGap) {
    const double length = frame.duration > 0 ? frame.duration
                          : previousGap > 0  ? previousGap
                                             : 1.0 / authoredFramesPerSecond;
    return frame.seconds + length;
}

// Decodes on a worker thread at most a few frames ahead of the caller, so decoding overlaps the rest of
// the work while memory stays bounded.
class FramePipe {
public:
    using Producer = std::function<std::optional<AnimationFrame>(ReadFailure *)>;

    explicit FramePipe(Producer produce) : worker([this, produce = std::move(produce)] { run(produce); }) {}
    ~FramePipe() {
        {
            // The flag is set under the mutex so that the worker cannot miss it between testing
            // its condition and going to sleep. A worker blocked on a full queue wakes and leaves;
            // one that is decoding finishes that frame first, so the join can wait for one
            // producer call.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        worker.join();
    }
    FramePipe(const FramePipe &) = delete;
    FramePipe &operator=(const FramePipe &) = delete;

    // Blocks until a frame is queued or the worker has finished. Frames decoded before an error
    // are still handed out, and the failure arrives only with the empty result after them. Calling
    // again after the end returns the same result.
    std::optional<AnimationFrame> next(ReadFailure *failure) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !queue.empty() || finished; });
        if (queue.empty()) {
            *failure = ended;
            return std::nullopt;
        }
        AnimationFrame frame = std::move(queue.front());
        queue.pop_front();
        changed.notify_all();
        return frame;
    }

private:
    // The worker starts decoding only when fewer than four frames are queued, so the one in
    // progress counts towards the limit. At 1920×1080 in RGBA, four frames come to about 33 MB.
    static constexpr size_t depth = 4;

    void run(const Producer &produce) {
        while (true) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return queue.size() < depth || stopping; });
                if (stopping) {
                    break;
                }
            }
            // The lock is released while decoding, so the caller can take queued frames in the
            // meantime.
            ReadFailure failure;
            std::optional<AnimationFrame> frame = produce(&failure);
            std::lock_guard lock(mutex);
            if (!frame) {
                // Stored before finished is set, so a caller that sees the end also sees its
                // reason. Leaving the loop releases this lock, which the code below takes again;
                // the mutex is not recursive.
                ended = failure;
                break;
            }
            queue.push_back(std::move(*frame));
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<AnimationFrame> queue;
    ReadFailure ended;
    bool finished = false;
    bool stopping = false;
    std::thread worker; // last: it starts once everything it uses exists
};

// First pass over one animation: collects size, visible box, length and frame count, and rejects
// input that cannot become a character. Progress is reported with the reader's hint as the total,
// which is 0 when the input does not say.
Result<Survey, Failure> survey(const QString &path, const AuthoringOptions &options, const QString &step,
                               const AuthoringProgress &progress) {
    ReadFailure problem;
    const auto reader = AnimationReader::open(path, options.framesPerSecond, &problem);
    if (!reader) {
        return readFailure(problem, path);
    }
    Survey result;
    result.size = reader->size();
    result.palette = reader->isPalette();
    const int frameHint = reader->frameCountHint();
    // From here on the worker uses the reader, so size, palette and frame hint are read
    // beforehand. The pipe is declared after the reader and therefore destroyed first, joining the
    // worker while the reader still exists.
    FramePipe pipe([&reader](ReadFailure *failure) { return reader->nextAlpha(failure); });
    double previousStart = 0;
    double previousGap = 0;
    while (auto frame = pipe.next(&problem)) {
        // A frame that starts at the limit or later is already too much. When trimming, it is left
        // out of the box as well, and render never reaches it, because its last sample lies one
        // output frame before the limit. The small tolerance absorbs rounding in the timestamps.
        if (frame->seconds >= longestVideoSeconds - 1e-6) {
            if (!options.trim) {
                return failure(AuthoringError::tooLong, path);
            }
            result.seconds = longestVideoSeconds;
            break;
        }
        if (result.frames > 0) {
            previousGap = frame->seconds - previousStart;
        }
        previousStart = frame->seconds;
        ++result.frames;
        addVisible(frame->image, result);
        result.seconds = std::max(result.seconds, frameEnd(*frame, previousGap));
        if (progress) {
            progress(step, result.frames, frameHint);
        }
    }
    if (problem.failed) {
        return readFailure(problem, path);
    }
    if (result.frames == 0) {
        return failure(AuthoringError::notAnimation, path);
    }
    // The order decides the message: a fully opaque input lacks alpha, while a fully transparent
    // one passes this test and is reported as having nothing visible.
    if (!result.transparent) {
        return failure(AuthoringError::noAlpha, path);
    }
    if (result.box.isEmpty()) {
        return failure(AuthoringError::nothingVisible, path);
    }
    // Catches a last frame that starts before the limit but lasts beyond it, which the check in
    // the loop lets through.
    if (result.seconds > longestVideoSeconds + 1e-6) {
        if (!options.trim) {
            return failure(AuthoringError::tooLong, path);
        }
        result.seconds = longestVideoSeconds;
    }
    return result;
}

struct ScaleCloser {
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};

// Scales the character's box of a frame onto its place in a transparent canvas of the package's size.
class Compositor {
public:
    Compositor(const QSize &frame, const QRect &box, const CharacterLayout &layout)
        : box(box), layout(layout), canvas(frame, QImage::Format_RGBA8888) {
        canvas.fill(Qt::transparent);
        const int flags =
            (layout.filter == ScaleFilter::neighbor ? SWS_POINT : SWS_LANCZOS) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
        scaler.reset(sws_getContext(box.width(), box.height(), AV_PIX_FMT_RGBA, layout.target.width(),
                                    layout.target.height(), AV_PIX_FMT_RGBA, flags, nullptr, nullptr, nullptr));
    }

    // To be checked before draw, which uses the scaler and writes to the canvas without testing
    // either.
    bool valid() const { return scaler && !canvas.isNull(); }

    // cutImage: the source frame cut to the box. Returns the scaled character, straight RGBA of the target's size.
    QImage draw(const QImage &cutImage) {
        // Scaling premultiplied pixels keeps the colour of transparent pixels out of the character's edges.
        const QImage cut = cutImage.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        QImage scaled(layout.target.size(), QImage::Format_RGBA8888_Premultiplied);
        const uint8_t *from[4] = {cut.constBits(), nullptr, nullptr, nullptr};
        const int fromStride[4] = {int(cut.bytesPerLine()), 0, 0, 0};
        uint8_t *to[4] = {scaled.bits(), nullptr, nullptr, nullptr};
        const int toStride[4] = {int(scaled.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler.get(), from, fromStride, 0, cut.height(), to, toStride);
        for (int y = 0; y < scaled.height(); ++y) {
            uchar *pixel = scaled.scanLine(y);
            for (int x = 0; x < scaled.width(); ++x, pixel += 4) {
                // Lanczos rings; a premultiplied colour above its alpha is not a colour.
                const uchar alpha = pixel[3] <= visibleAlpha / 4 ? 0 : pixel[3];
                // Alpha of 3 or less becomes 0 and takes its colour with it. At alpha 100, a red
                // of 104 left by ringing is cut to 100; otherwise it would exceed full intensity
                // when converted back to straight RGBA.
                pixel[3] = alpha;
                pixel[0] = std::min(pixel[0], alpha);
                pixel[1] = std::min(pixel[1], alpha);
                pixel[2] = std::min(pixel[2], alpha);
            }
        }
        QImage straight = scaled.convertToFormat(QImage::Format_RGBA8888);
        const QRect &target = layout.target;
        for (int y = 0; y < target.height(); ++y) {
            std::memcpy(canvas.scanLine(target.top() + y) + qsizetype(4) * target.left(), straight.constScanLine(y),
                        size_t(4) * size_t(target.width()));
        }
        return straight;
    }

    const QRect &target() const { return layout.target; }

    const QImage &current() const { return canvas; }

private:
    QRect box;
    CharacterLayout layout;
    QImage canvas;
    std::unique_ptr<SwsContext, ScaleCloser> scaler;
};

// Second pass: decode again, sample at the package's frame rate, composite and encode.
std::optional<Failure> render(const QString &input, const Survey &surveyed, const QRect &box,
                              const CharacterLayout &layout, const AuthoringOptions &options, const QString &moviePath,
                              const AuthoringProgress &progress, QImage *lastFrame) {
    ReadFailure problem;
    const auto reader = AnimationReader::open(input, options.framesPerSecond, &problem);
    if (!reader) {
        return readFailure(problem, input);
    }
    Compositor compositor(options.size, box, layout);
    if (!compositor.valid()) {
        return failure(AuthoringError::writeFailed, moviePath, QStringLiteral("sws"));
    }
    AlphaMovieWriter writer;
    if (auto refused = writer.open(moviePath, options.size, authoredFramesPerSecond)) {
        return failure(AuthoringError::writeFailed, moviePath, *refused);
    }
    // An animation so short that it rounds to zero frames still gets one.
    const int total = std::clamp(int(std::lround(surveyed.seconds * authoredFramesPerSecond)), 1,
                                 int(longestVideoSeconds) * authoredFramesPerSecond);
    FramePipe pipe([&reader, box](ReadFailure *failure) { return reader->nextCut(box, failure); });
    std::optional<AnimationFrame> shown = pipe.next(&problem);
    // One frame is held in advance, because only the start of the next frame tells when the shown
    // one must give way. The first frame is shown from output frame 0 even if its own timestamp is
    // later.
    std::optional<AnimationFrame> upcoming = shown ? pipe.next(&problem) : std::nullopt;
    if (!shown) {
        return readFailure(problem, input);
    }
    bool changed = true;
    for (int index = 0; index < total; ++index) {
        const double now = double(index) / authoredFramesPerSecond + 1e-6;
        // Resamples by time. For an output instant of 0.10 s with source frames at 0.05 and 0.09,
        // both are taken from the pipe and only the later one is drawn. When no new frame is due,
        // or the input has ended, the shown one stays.
        while (upcoming && upcoming->seconds <= now) {
            shown = std::move(upcoming);
            upcoming = pipe.next(&problem);
            changed = true;
        }
        // Stays null when the picture has not changed, so a repeated frame is not scaled again.
        QImage patch;
        if (changed) {
            patch = compositor.draw(shown->image);
            changed = false;
        }
        if (auto refused = writer.write(patch, compositor.target())) {
            return failure(AuthoringError::writeFailed, moviePath, *refused);
        }
        if (progress) {
            progress(QFileInfo(moviePath).fileName(), index + 1, total);
        }
    }
    // A decoding error ends the pipe just as a normal end does, and the loop then fills up with
    // the last good frame. Checking here turns that into a failure before the movie is finished.
    if (problem.failed) {
        return readFailure(problem, input);
    }
    if (auto refused = writer.finish()) {
        return failure(AuthoringError::writeFailed, moviePath, *refused);
    }
    if (lastFrame) {
        *lastFrame = compositor.current();
    }
    return std::nullopt;
}

Result<QImage, Failure> readEndImage(const QString &path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        return failure(AuthoringError::unreadableInput, path, reader.errorString());
    }
    image = image.convertToFormat(QImage::Format_RGBA8888);
    Survey looked;
    // The box found here serves only the checks; authorPackage surveys the accepted image again
    // for the box it shares.
    addVisible(image.convertToFormat(QImage::Format_Alpha8), looked);
    if (!looked.transparent) {
        return failure(AuthoringError::noAlpha, path);
    }
    if (looked.box.isEmpty()) {
        return failure(AuthoringError::nothingVisible, path);
    }
    return image;
}

// QSaveFile writes to a temporary file, and the target name appears only on commit, so a failed
// write leaves no partial PNG under that name.
std::optional<Failure> saveImage(const QImage &image, const QString &path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return failure(AuthoringError::writeFailed, path, file.errorString());
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        file.cancelWriting();
        return failure(AuthoringError::writeFailed, path, writer.errorString());
    }
    if (!file.commit()) {
        return failure(AuthoringError::writeFailed, path, file.errorString());
    }
    return std::nullopt;
}

// Lets Qt do the quoting and escaping by wrapping the text in a one-element array, then drops the
// brackets: a"b becomes ["a\"b"] and then "a\"b", quotes included.
QByteArray jsonString(const QString &text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The visible box of an input in its own frame: shared with the others of the same size, so the
// hand-over from one video to the next does not jump.
QRect sharedBox(const QSize &size, const QList<std::pair<QSize, QRect>> &boxes) {
    QRect united;
    for (const auto &[otherSize, box] : boxes) {
        if (otherSize == size) {
            united |= box;
        }
    }
    return united;
}

} // namespace

QByteArray manifestText(const ActionPackageManifest &manifest) {
    // Lines are collected first and joined with commas, so an absent optional field leaves no
    // stray comma. The keys keep the order in which they are added here.
    QList<QByteArray> lines;
    lines << "  \"schemaVersion\": " + QByteArray::number(manifest.schemaVersion);
    lines << "  \"actionID\": " + jsonString(manifest.actionID.rawValue());
    lines << "  \"introFile\": " + jsonString(manifest.introFile);
    if (manifest.idleFile) {
        lines << "  \"idleFile\": " + jsonString(*manifest.idleFile);
    }
    if (manifest.endFrameFile) {
        lines << "  \"endFrameFile\": " + jsonString(*manifest.endFrameFile);
    }
    lines << "  \"width\": " + QByteArray::number(manifest.width);
    lines << "  \"height\": " + QByteArray::number(manifest.height);
    if (manifest.names) {
        lines << "  \"names\": { \"zh\": " + jsonString(manifest.names->zh) +
                     ", \"en\": " + jsonString(manifest.names->en) + " }";
    }
    if (manifest.ending) {
        lines << "  \"ending\": " + jsonString(rawValue(*manifest.ending));
    }
    return "{\n" + lines.join(",\n") + "\n}\n";
}

Result<AuthoredPackage, AuthoringFailure> authorPackage(const AuthoringOptions &options,
                                                        const AuthoringProgress &progress) {
    const QString output = QDir::cleanPath(QFileInfo(options.output).absoluteFilePath());
    // A name made of the extension alone, such as a dot followed by it, has an empty base name and
    // is refused.
    if (QFileInfo(output).suffix() != packageExtension || QFileInfo(output).completeBaseName().isEmpty()) {
        return failure(AuthoringError::invalidOutput, options.output);
    }
    if (!options.replaces) {
        if (!options.names) {
            return failure(AuthoringError::missingName, options.output);
        }
        for (const QString &name : {options.names->zh, options.names->en}) {
            if (!isValidName(name)) {
                return failure(AuthoringError::invalidName, name);
            }
        }
    }
    // exists() follows links and is false for a dangling one, so the link itself is tested too.
    // This early check spares the long work; the rename at the end still decides, as something may
    // appear there meanwhile.
    if (QFileInfo(output).exists() || QFileInfo(output).isSymLink()) {
        if (!options.force) {
            return failure(AuthoringError::outputExists, options.output);
        }
    }

    // Everything is read and examined before anything is written.
    const auto intro = survey(options.intro, options, QStringLiteral("intro"), progress);
    if (!intro) {
        return intro.error();
    }
    std::optional<Survey> idle;
    if (options.idle) {
        auto surveyed = survey(*options.idle, options, QStringLiteral("idle"), progress);
        if (!surveyed) {
            return surveyed.error();
        }
        idle = surveyed.value();
    }
    std::optional<QImage> endImage;
    std::optional<Survey> endSurvey;
    if (options.endFrame) {
        auto image = readEndImage(*options.endFrame);
        if (!image) {
            return image.error();
        }
        endImage = image.value();
        endSurvey.emplace();
        endSurvey->size = endImage->size();
        addVisible(endImage->convertToFormat(QImage::Format_Alpha8), *endSurvey);
    }

    // Every input is listed before any layout is made, so a wide gesture in the idle movie also
    // widens the box used for the intro.
    QList<std::pair<QSize, QRect>> boxes{{intro->size, intro->box}};
    if (idle) {
        boxes.append({idle->size, idle->box});
    }
    if (endSurvey) {
        boxes.append({endSurvey->size, endSurvey->box});
    }
    // Equal boxes give equal targets, whatever the input; the palette flag affects only the choice
    // of filter.
    const auto layoutFor = [&](const Survey &input, const QRect &box) {
        return layoutCharacter(options.size, box, options.heightShare, options.place, input.palette);
    };
    const QRect introBox = sharedBox(intro->size, boxes);
    const CharacterLayout introLayout = layoutFor(intro.value(), introBox);

    const ActionID action = options.replaces ? *options.replaces : ActionID::custom(QUuid::createUuid());
    ActionPackageManifest manifest;
    // A package that replaces an existing action carries schema 1 and neither names nor ending; a
    // new action gets a fresh ID, schema 2 and both fields.
    manifest.schemaVersion = options.replaces ? 1 : 2;
    manifest.actionID = action;
    manifest.introFile = introFileName;
    if (idle) {
        manifest.idleFile = idleFileName;
    }
    if (endImage || options.endFromLastFrame) {
        manifest.endFrameFile = endFrameFileName;
    }
    manifest.width = options.size.width();
    manifest.height = options.size.height();
    if (!options.replaces) {
        manifest.names = options.names;
        manifest.ending = options.ending;
    }

    const QString parent = QFileInfo(output).absolutePath();
    // Staging lies in the output's own parent directory because a rename works only within one
    // file system. The random name keeps parallel runs apart.
    const QString staging =
        parent + QStringLiteral("/.") + uuidText(QUuid::createUuid(), true) + QLatin1Char('.') + packageExtension;
    if (!QDir().mkpath(parent) || !QDir(parent).mkdir(QFileInfo(staging).fileName())) {
        return failure(AuthoringError::writeFailed, parent, errorNumberText(errno));
    }
    const auto abandon = [&staging](Failure why) {
        removeQuietly(staging);
        return why;
    };

    // Overwritten by each later step: the intro's last canvas, then the idle movie's if there is
    // one, then the end image if given. Whatever remains is saved when the manifest names an end
    // frame, so an explicit image wins over endFromLastFrame.
    QImage lastFrame;
    if (auto failed = render(options.intro, intro.value(), introBox, introLayout, options,
                             entryPath(staging, introFileName), progress, &lastFrame)) {
        return abandon(*failed);
    }
    if (idle) {
        const QRect idleBox = sharedBox(idle->size, boxes);
        if (auto failed = render(*options.idle, *idle, idleBox, layoutFor(*idle, idleBox), options,
                                 entryPath(staging, idleFileName), progress, &lastFrame)) {
            return abandon(*failed);
        }
    }
    if (endImage) {
        const QRect endBox = sharedBox(endImage->size(), boxes);
        Compositor compositor(options.size, endBox, layoutFor(*endSurvey, endBox));
        if (!compositor.valid()) {
            return abandon(failure(AuthoringError::writeFailed, staging, QStringLiteral("sws")));
        }
        compositor.draw(endImage->copy(endBox));
        lastFrame = compositor.current();
    }
    if (manifest.endFrameFile) {
        if (auto failed = saveImage(lastFrame, entryPath(staging, endFrameFileName))) {
            return abandon(*failed);
        }
    }
    {
        QSaveFile file(entryPath(staging, manifestFileName));
        const QByteArray text = manifestText(manifest);
        // A short write counts as a failure as well, hence the comparison with the full size.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            return abandon(failure(AuthoringError::writeFailed, file.fileName(), file.errorString()));
        }
    }

    // The same checks as `restova-pack check` and an import, on what was written.
    const auto reread = readManifest(staging);
    if (!reread) {
        return abandon({AuthoringError::checkFailed, options.output, {}, reread.error()});
    }
    const auto media = validateMedia(staging, reread.value());
    if (!media) {
        return abandon({AuthoringError::checkFailed, options.output, {}, media.error()});
    }

    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(output);
    if (options.force) {
        if (const auto moved = moveIntoPlace(staging, output); !moved) {
            return abandon(failure(AuthoringError::writeFailed, options.output, errorNumberText(moved.error())));
        }
        // After a swap the staging name holds the replaced package.
        removeQuietly(staging);
    } else if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        // Saved at once, before other calls can overwrite errno. RENAME_NOREPLACE makes the kernel
        // refuse an existing target in the same step as the move, so a package that appeared
        // during the work is reported as outputExists and left alone.
        const int error = errno;
        return abandon(error == EEXIST ? failure(AuthoringError::outputExists, options.output)
                                       : failure(AuthoringError::writeFailed, options.output, errorNumberText(error)));
    }

    AuthoredPackage made;
    made.action = action;
    // The placement and the shrink flag describe the intro; an idle movie of another frame size
    // may have its own. The lengths come from the validated media rather than from the survey.
    made.placement = introLayout.target;
    made.shrunkToFit = introLayout.shrunkToFit;
    made.introSeconds = media->introSeconds;
    made.idleSeconds = media->idleSeconds;
    return made;
}
