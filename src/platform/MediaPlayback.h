#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

enum class ActionAtItemEnd { advance = 0, pause = 1 };

// A media file in a player's queue.
class PlayerItem {
public:
    virtual ~PlayerItem() = default;
    virtual QString path() const = 0;
    // Seconds; NaN until the file has been opened (and for good when it cannot be).
    virtual double duration() const = 0;
};

// Plays its items one after another; never opens audio.
class QueuePlayer : public QObject {
    Q_OBJECT
public:
    // Appends after the last item.
    virtual void insertItem(std::shared_ptr<PlayerItem> item) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void removeAllItems() = 0;
    virtual int itemCount() const = 0;
    // Seconds into the current item.
    virtual double currentTime() const = 0;
    virtual void setActionAtItemEnd(ActionAtItemEnd action) = 0;
    virtual void setMuted(bool muted) = 0;
    // Premultiplied ARGB of the part of the current frame that is not fully transparent (null when none is);
    // players that do not crop give the whole frame.
    virtual QImage currentFrame() const = 0;
    // Where currentFrame() lies in the whole frame, in frame pixels.
    virtual QRect currentContentRect() const { return currentFrame().rect(); }
    // The whole frame; empty until a first frame of the current item is decoded.
    virtual QSize currentFrameSize() const { return currentFrame().size(); }
    // Where the current frame differs from the one before the last frameChanged, in frame pixels; nothing when the
    // player cannot tell (everything either frame shows may have changed).
    virtual std::optional<QRegion> currentFrameChange() const { return std::nullopt; }

Q_SIGNALS:
    // Queued to the GUI thread by receivers that may destroy the player.
    void itemDidPlayToEnd(PlayerItem *item);
    // Not sent for a frame that repeats the picture on screen.
    void frameChanged();
};

// Keeps copies of a template item queued in a player so it repeats.
class PlayerLooper {
public:
    virtual ~PlayerLooper() = default;
};

// The time a player presents its frames by, and the one wakeup it waits for at a time.
class PlayerClock {
public:
    virtual ~PlayerClock() = default;
    // Monotonic seconds.
    virtual double now() const = 0;
    // Calls wake once, seconds from now, in place of any wakeup asked for before.
    virtual void wakeAfter(double seconds, std::function<void()> wake) = 0;
    virtual void cancelWake() = 0;
};

// A repeating timer on the GUI thread; stops when invalidated or destroyed.
class MediaTimer {
public:
    virtual ~MediaTimer() = default;
    virtual void invalidate() = 0;
};

// What a playback view needs from the media framework and the event loop.
class MediaBackend {
public:
    virtual ~MediaBackend() = default;
    virtual std::unique_ptr<QueuePlayer> makeQueuePlayer() = 0;
    virtual std::shared_ptr<PlayerItem> makeItem(const QString &path) = 0;
    virtual std::unique_ptr<PlayerLooper> makeLooper(QueuePlayer &player, std::shared_ptr<PlayerItem> templateItem) = 0;
    virtual std::unique_ptr<MediaTimer> startRepeatingTimer(double seconds, std::function<void()> action) = 0;
    // Monotonic seconds.
    virtual double now() const = 0;
};

// The program's backend: FFmpeg's, from the media room; views take another one in tests.
std::unique_ptr<MediaBackend> makeMediaBackend();

// The parts common to the layers a playback view stacks.
struct Layer {
    bool hidden = false;
    double opacity = 1.0;
    int zPosition = 0;
    bool fill = true; // aspect fill (crop) rather than aspect fit
};

// Shows the current frame of a player.
class VideoLayer : public Layer {
public:
    void setPlayer(QueuePlayer *newPlayer) { player = newPlayer; }
    // A first frame of the current item is decoded and presentable.
    bool isReadyForDisplay() const { return player && !player->currentFrameSize().isEmpty(); }
    QImage contents() const { return player ? player->currentFrame() : QImage(); }
    QRect contentRect() const { return player ? player->currentContentRect() : QRect(); }
    QSize frameSize() const { return player ? player->currentFrameSize() : QSize(); }
    std::optional<QRegion> frameChange() const { return player ? player->currentFrameChange() : std::nullopt; }

private:
    QueuePlayer *player = nullptr;
};

// Shows a still image.
class ImageLayer : public Layer {
public:
    void setContents(const QImage &image);
    QImage contents() const { return image; }

private:
    QImage image;
};

// Where an image of imageSize lands in bounds: centred, cropped (fill) or letterboxed (fit).
QRectF layerImageRect(const QSizeF &imageSize, const QRectF &bounds, bool fill);

// Where part of a frame of frameSize lands in bounds, placed as layerImageRect places the whole frame.
QRectF layerPartRect(const QSize &frameSize, const QRect &part, const QRectF &bounds, bool fill);

// Draws a visible layer's contents over what is already painted. A crop of a larger frame gives the frame's
// size and where in it the crop lies.
void paintLayer(QPainter &painter, const Layer &layer, const QImage &contents, const QRectF &bounds,
                QSize frameSize = {}, QRect placement = {});

// Groups layer changes into one repaint, with no implicit animation.
class LayerTransaction {
public:
    explicit LayerTransaction(std::function<void()> commit) : commit(std::move(commit)) {}
    ~LayerTransaction() { commit(); }
    LayerTransaction(const LayerTransaction &) = delete;
    LayerTransaction &operator=(const LayerTransaction &) = delete;

private:
    std::function<void()> commit;
};
