#include "media/FfmpegMedia.h"

#include "media/FrameStream.h"
#include "media/PlayerWakes.h"
#include "media/PlaybackStatistics.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int preparationDelayMilliseconds = 250;

class QtMediaTimer final : public MediaTimer {
public:
    QtMediaTimer(double seconds, std::function<void()> action) : timer(new QTimer) {
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(std::max(1, int(std::lround(seconds * 1000.0))));
        QObject::connect(timer, &QTimer::timeout, timer, std::move(action));
        timer->start();
    }
    ~QtMediaTimer() override {
        invalidate();
        // The owner may be released from inside the timer's own timeout.
        timer->deleteLater();
    }
    void invalidate() override {
        timer->stop();
        QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
    }

private:
    QTimer *timer;
};

} // namespace

void PreparedVideo::prepare(const QString &path) {
    if (stream && stream->path() == path) {
        return;
    }
    release();
    stream = FrameStream::acquire(path);
    if (stream) {
        // A stream with no reader would never learn that nobody wants it.
        reader = stream->addReader([] {});
    }
}

void PreparedVideo::release() {
    if (stream) {
        stream->removeReader(reader);
    }
    stream.reset();
    reader = 0;
}

double FfmpegPlayerItem::duration() const {
    return stream ? stream->duration() : std::numeric_limits<double>::quiet_NaN();
}

FfmpegQueuePlayer::FfmpegQueuePlayer(PlayerClock *playerClock)
    : ownClock(playerClock ? nullptr : std::make_unique<SystemPlayerClock>()),
      clock(playerClock ? *playerClock : *ownClock) {}

FfmpegQueuePlayer::~FfmpegQueuePlayer() {
    clock.cancelWake();
    // After removeReader returns the decoding thread never calls back into this player.
    close(current);
    close(next);
}

FfmpegQueuePlayer::Reading FfmpegQueuePlayer::open(FfmpegPlayerItem &item) {
    Reading reading;
    reading.stream = FrameStream::acquire(item.path(), item.repeats);
    item.stream = reading.stream;
    if (!reading.stream) {
        return reading; // the media module could not be loaded; nothing plays
    }
    reading.reader = reading.stream->addReader(
        [this] { QMetaObject::invokeMethod(this, &FfmpegQueuePlayer::tick, Qt::QueuedConnection); });
    return reading;
}

void FfmpegQueuePlayer::close(Reading &reading) {
    if (reading.stream) {
        reading.stream->removeReader(reading.reader);
    }
    reading = {};
}

void FfmpegQueuePlayer::openCurrent() {
    close(current);
    frame = QImage();
    shownFirstFrame = false;
    clockRunning = false;
    itemStarted = false;
    itemEnded = false;
    basePosition = 0;
    lastFrameTime = -1;
    lastFrameIndex = -1;
    if (items.empty()) {
        return;
    }
    current = open(*items.front());
}

void FfmpegQueuePlayer::prepareNext() {
    if (next.stream || items.size() < 2) {
        return;
    }
    next = open(*items[1]);
}

void FfmpegQueuePlayer::insertItem(std::shared_ptr<PlayerItem> item) {
    auto ffmpegItem = std::dynamic_pointer_cast<FfmpegPlayerItem>(item);
    if (!ffmpegItem) {
        return;
    }
    items.push_back(std::move(ffmpegItem));
    if (items.size() != 1) {
        return;
    }
    if (playing) {
        openCurrent();
        return;
    }
    // A player prepared for later (the idle loop) starts decoding a little after the scene opens, so that it
    // does not compete with the intro's first frame; it is still ready long before the intro ends.
    QTimer::singleShot(preparationDelayMilliseconds, this, [this] {
        if (!current.stream && !items.empty()) {
            openCurrent();
        }
    });
}

double FfmpegQueuePlayer::currentTime() const {
    if (!clockRunning) {
        return basePosition;
    }
    return basePosition + (clock.now() - clockStart);
}

void FfmpegQueuePlayer::play() {
    if (playing) {
        return;
    }
    playing = true;
    if (!current.stream && !items.empty()) {
        openCurrent();
    }
    if (shownFirstFrame && !itemEnded) {
        startClock();
    }
    if (!shownFirstFrame) {
        // Queued: a scene opens a player per display in one pass, and they share one stream only while none has
        // read from it; a first frame decoded ahead would otherwise be taken by the first player alone.
        QMetaObject::invokeMethod(this, &FfmpegQueuePlayer::tick, Qt::QueuedConnection);
        return;
    }
    tick();
}

void FfmpegQueuePlayer::pause() {
    if (!playing) {
        return;
    }
    basePosition = currentTime();
    clockRunning = false;
    playing = false;
    clock.cancelWake();
}

void FfmpegQueuePlayer::removeAllItems() {
    close(current);
    close(next);
    items.clear();
    clock.cancelWake();
    frame = QImage();
    frameContent = QRect();
    frameSize = QSize();
    frameChange.reset();
    shownFirstFrame = false;
    clockRunning = false;
    itemStarted = false;
    itemEnded = false;
    basePosition = 0;
    lastFrameIndex = -1;
    Q_EMIT frameChanged();
}

void FfmpegQueuePlayer::startClock() {
    const double now = clock.now();
    const double interval = current.stream ? current.stream->frameInterval() : 0;
    // An item's start falls on the frame instant just passed, counted from the clock's zero: players of the same
    // video (one a display) then present their frames at the same instants, the first less than a frame early.
    // A resumed item plays on exactly where it stopped.
    clockStart = !itemStarted && interval > 0 ? std::floor(now / interval + 1e-6) * interval : now;
    clockRunning = true;
    itemStarted = true;
}

void FfmpegQueuePlayer::scheduleTick(double seconds) {
    clock.wakeAfter(std::max(0.0, seconds), [this] { tick(); });
}

void FfmpegQueuePlayer::showFirstFrame(const DecodedFrame &first) {
    // A loop's next pass that begins with the picture on screen (a rest across the seam) repaints nothing.
    const bool samePicture = !frame.isNull() && first.placement == frameContent && first.frameSize == frameSize &&
                             (first.image.cacheKey() == frame.cacheKey() || first.image == frame);
    frame = first.image;
    frameContent = first.placement;
    frameSize = first.frameSize;
    shownFirstFrame = true;
    lastFrameTime = first.time;
    lastFrameIndex = first.index;
    basePosition = first.time;
    playbackStatistics().framesPresented++;
    if (samePicture) {
        playbackStatistics().framesRepeated++;
        frameChange = QRegion();
        return;
    }
    frameChange.reset(); // another item's picture was on screen
    Q_EMIT frameChanged();
}

void FfmpegQueuePlayer::tick() {
    if (!current.stream || itemEnded) {
        return;
    }
    FrameStream &stream = *current.stream;
    PlaybackStatistics &statistics = playbackStatistics();
    if (!shownFirstFrame) {
        // The first frame shows at once, even while paused, so a prepared player is ready for display.
        auto first = stream.peek(current.reader);
        if (!first) {
            return;
        }
        stream.advance(current.reader);
        if (playing) {
            startClock();
        }
        showFirstFrame(*first);
    }
    if (!playing) {
        return;
    }
    const double position = currentTime();
    stream.reportPosition(position);
    std::optional<DecodedFrame> latest;
    std::optional<DecodedFrame> upcoming;
    // Everything that differs from the picture on screen, over the frames passed since it was shown.
    std::optional<QRegion> change = QRegion();
    while (true) {
        bool lost = false;
        auto candidate = stream.peek(current.reader, &lost);
        if (lost) {
            statistics.framesDropped++;
            change.reset();
        }
        if (!candidate) {
            break;
        }
        if (candidate->time > position + 0.001) {
            upcoming = std::move(candidate);
            break;
        }
        if (latest && change && change->isEmpty()) {
            // Slept through in a rest: its picture is the one on screen.
            statistics.framesPresented++;
            statistics.framesRepeated++;
        } else if (latest) {
            statistics.framesDropped++;
        }
        if (change) {
            *change |= candidate->changed;
        }
        latest = std::move(candidate);
        stream.advance(current.reader);
    }
    if (latest) {
        frame = latest->image;
        frameContent = latest->placement;
        frameSize = latest->frameSize;
        lastFrameTime = latest->time;
        lastFrameIndex = latest->index;
        statistics.framesPresented++;
        if (change && change->isEmpty()) {
            statistics.framesRepeated++; // nothing to repaint, so never late: a rest's last frame ends at the seam
        } else {
            if (position - latest->time > stream.frameInterval()) {
                statistics.framesLate++;
            }
            frameChange = change;
            for (const QRect &area : change ? *change : QRegion(frameContent)) {
                statistics.pixelsChanged += qint64(area.width()) * area.height();
            }
            Q_EMIT frameChanged();
        }
    }
    if (upcoming) {
        // The frames that repeat the picture on screen need no wakeup: sleep until the first that changes it, or
        // to the item's end when the rest lasts that long.
        const bool rests = upcoming->changed.isEmpty() && upcoming->index == lastFrameIndex + 1;
        if (stream.finished()) {
            prepareNext(); // ready before the seam, however long the rest before it
        }
        scheduleTick((rests ? stream.restEnd(current.reader) : upcoming->time) - position);
        return;
    }
    if (stream.failed()) {
        // A broken file stops where it broke and is never played to its end.
        basePosition = position;
        clockRunning = false;
        return;
    }
    if (!stream.finished()) {
        return; // the decoding thread calls back with the next frame
    }
    prepareNext();
    const double end = std::max(stream.duration(), lastFrameTime + stream.frameInterval());
    if (position >= end) {
        finishItem(end);
    } else {
        scheduleTick(end - position);
    }
}

void FfmpegQueuePlayer::finishItem(double end) {
    std::shared_ptr<FfmpegPlayerItem> item = items.front();
    if (actionAtEnd == ActionAtItemEnd::pause) {
        playing = false;
        clockRunning = false;
        itemEnded = true;
        basePosition = end;
        Q_EMIT itemDidPlayToEnd(item.get());
        return;
    }
    close(current);
    items.pop_front();
    current = std::exchange(next, Reading{});
    clockRunning = false;
    itemStarted = false;
    shownFirstFrame = false;
    basePosition = 0;
    lastFrameTime = -1;
    lastFrameIndex = -1;
    // The old picture stays until the next item has a frame rather than flashing empty.
    if (!items.empty() && !current.stream) {
        current = open(*items.front());
    }
    Q_EMIT itemDidPlayToEnd(item.get());
    tick();
}

FfmpegPlayerLooper::FfmpegPlayerLooper(QueuePlayer &player, std::shared_ptr<PlayerItem> templateItem)
    : player(player), path(templateItem->path()) {
    for (int copy = 0; copy < 3; ++copy) {
        player.insertItem(std::make_shared<FfmpegPlayerItem>(path, true));
    }
    connect(&player, &QueuePlayer::itemDidPlayToEnd, this,
            [this](PlayerItem *) { this->player.insertItem(std::make_shared<FfmpegPlayerItem>(path, true)); });
}

std::unique_ptr<QueuePlayer> FfmpegMediaBackend::makeQueuePlayer() {
    return std::make_unique<FfmpegQueuePlayer>();
}

std::shared_ptr<PlayerItem> FfmpegMediaBackend::makeItem(const QString &path) {
    return std::make_shared<FfmpegPlayerItem>(path);
}

std::unique_ptr<PlayerLooper> FfmpegMediaBackend::makeLooper(QueuePlayer &player,
                                                             std::shared_ptr<PlayerItem> templateItem) {
    return std::make_unique<FfmpegPlayerLooper>(player, std::move(templateItem));
}

std::unique_ptr<MediaTimer> FfmpegMediaBackend::startRepeatingTimer(double seconds, std::function<void()> action) {
    return std::make_unique<QtMediaTimer>(seconds, std::move(action));
}

double FfmpegMediaBackend::now() const {
    return PlayerWakes::shared().now();
}
