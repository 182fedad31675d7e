#pragma once

#include "platform/MediaPlayback.h"

#include <deque>

class FrameStream;
struct DecodedFrame;

class FfmpegPlayerItem final : public PlayerItem {
public:
    // repeats: a looper's copy, whose frames are kept for the next pass.
    explicit FfmpegPlayerItem(QString path, bool repeats = false) : filePath(std::move(path)), repeats(repeats) {}
    QString path() const override { return filePath; }
    double duration() const override;

private:
    friend class FfmpegQueuePlayer;
    QString filePath;
    bool repeats;
    std::shared_ptr<FrameStream> stream; // set once the item is current or next in its player
};

// A video a scene is about to play from its start (a preview asked for by name): its first frames are decoded
// ahead, held by a reader of its own that never reads, so that the players the scene opens share a stream whose
// first frame is already made. Let go once they have joined it, or when no scene came.
class PreparedVideo {
public:
    PreparedVideo() = default;
    PreparedVideo(const PreparedVideo &) = delete;
    PreparedVideo &operator=(const PreparedVideo &) = delete;
    ~PreparedVideo() { release(); }
    void prepare(const QString &path); // lets an earlier one go
    void release();
    bool holds() const { return stream != nullptr; }

private:
    std::shared_ptr<FrameStream> stream;
    int reader = 0;
};

// A queue player on FFmpeg: the current item decodes on a worker thread and each frame is presented on the GUI
// thread at its time, measured from when the first frame was ready.
class FfmpegQueuePlayer final : public QueuePlayer {
    Q_OBJECT
public:
    // clock: nothing for the monotonic clock and a timer of the player's own; else it must outlive the player.
    explicit FfmpegQueuePlayer(PlayerClock *clock = nullptr);
    ~FfmpegQueuePlayer() override;

    void insertItem(std::shared_ptr<PlayerItem> item) override;
    void play() override;
    void pause() override;
    void removeAllItems() override;
    int itemCount() const override { return int(items.size()); }
    double currentTime() const override;
    void setActionAtItemEnd(ActionAtItemEnd action) override { actionAtEnd = action; }
    void setMuted(bool) override {}
    QImage currentFrame() const override { return frame; }
    QRect currentContentRect() const override { return frameContent; }
    QSize currentFrameSize() const override { return frameSize; }
    std::optional<QRegion> currentFrameChange() const override { return frameChange; }

private:
    struct Reading {
        std::shared_ptr<FrameStream> stream;
        int reader = 0;
    };
    void openCurrent();
    void prepareNext();
    Reading open(FfmpegPlayerItem &item);
    void close(Reading &reading);
    void tick();
    void startClock();
    void scheduleTick(double seconds);
    void finishItem(double end);
    void showFirstFrame(const DecodedFrame &first);

    std::deque<std::shared_ptr<FfmpegPlayerItem>> items;
    Reading current;
    Reading next;
    QImage frame;
    QRect frameContent;
    QSize frameSize;
    std::optional<QRegion> frameChange;
    std::unique_ptr<PlayerClock> ownClock;
    PlayerClock &clock;
    double clockStart = 0;
    ActionAtItemEnd actionAtEnd = ActionAtItemEnd::advance;
    bool playing = false;
    bool shownFirstFrame = false;
    bool clockRunning = false; // starts with the first decoded frame of each item
    bool itemStarted = false;  // the current item's clock has run
    bool itemEnded = false;
    double basePosition = 0; // seconds into the item when the clock was last (re)started
    double lastFrameTime = -1;
    long lastFrameIndex = -1; // in the current item's stream
};

class FfmpegPlayerLooper final : public QObject, public PlayerLooper {
    Q_OBJECT
public:
    FfmpegPlayerLooper(QueuePlayer &player, std::shared_ptr<PlayerItem> templateItem);

private:
    QueuePlayer &player;
    QString path;
};

class FfmpegMediaBackend final : public MediaBackend {
public:
    std::unique_ptr<QueuePlayer> makeQueuePlayer() override;
    std::shared_ptr<PlayerItem> makeItem(const QString &path) override;
    std::unique_ptr<PlayerLooper> makeLooper(QueuePlayer &player, std::shared_ptr<PlayerItem> templateItem) override;
    std::unique_ptr<MediaTimer> startRepeatingTimer(double seconds, std::function<void()> action) override;
    double now() const override;
};
