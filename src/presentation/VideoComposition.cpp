#include "presentation/VideoComposition.h"

#include "platform/Log.h"
#include "platform/MediaPlayback.h"

#include <QFileInfo>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace {
constexpr double nearEndInterval = 0.025;
constexpr double nearEndLead = 0.15;
constexpr double readyInterval = 0.01;
constexpr double readyGiveUp = 2.0;
} // namespace

struct VideoComposition::Playback {
    explicit Playback(MediaBackend &backend) : backend(backend) {}

    MediaBackend &backend;
    std::unique_ptr<QueuePlayer> player;
    std::unique_ptr<QueuePlayer> idlePlayer;
    VideoLayer playerLayer;
    VideoLayer idlePlayerLayer;
    ImageLayer holdLayer;
    std::unique_ptr<PlayerLooper> looper; // after idlePlayer, so it goes first
    std::unique_ptr<MediaTimer> idleTimer;
    std::unique_ptr<MediaTimer> idleReadyTimer;
    QMetaObject::Connection endObserver;
    bool switchingToIdle = false;
    bool finishedCalled = false;
    bool held = false;
    void (VideoComposition::*nearEndAction)() = nullptr;
    QRect introPainted; // where each video layer last drew its character
    QRect idlePainted;
    std::shared_ptr<PlayerItem> introItem;
    std::function<void()> onFinished;
};

VideoComposition::VideoComposition(const ReminderVideo &video, QSize size)
    : ownedBackend(makeMediaBackend()), playback(std::make_unique<Playback>(*ownedBackend)),
      bounds(size) {
    setUp(video);
}

VideoComposition::VideoComposition(const ReminderVideo &video, MediaBackend &backend, QSize size)
    : playback(std::make_unique<Playback>(backend)), bounds(size) {
    setUp(video);
}

void VideoComposition::setUp(const ReminderVideo &video) {
    Playback &p = *playback;
    p.holdLayer.setContents(video.holdStill.value_or(QImage()));
    p.holdLayer.fill = video.fill;
    p.holdLayer.hidden = true;
    p.holdLayer.zPosition = 10;
    p.player = p.backend.makeQueuePlayer();
    p.idlePlayer = p.backend.makeQueuePlayer();
    p.playerLayer.setPlayer(p.player.get());
    p.playerLayer.fill = video.fill;
    p.idlePlayerLayer.setPlayer(p.idlePlayer.get());
    p.idlePlayerLayer.fill = video.fill;
    p.idlePlayerLayer.hidden = true;
    p.player->setMuted(true);
    p.idlePlayer->setMuted(true);
    connect(p.player.get(), &QueuePlayer::frameChanged, this, [this] {
        if (!playback->playerLayer.hidden) {
            repaintVideo(playback->playerLayer, playback->introPainted);
        }
    });
    connect(p.idlePlayer.get(), &QueuePlayer::frameChanged, this, [this] {
        if (!playback->idlePlayerLayer.hidden && playback->idlePlayerLayer.opacity > 0) {
            repaintVideo(playback->idlePlayerLayer, playback->idlePainted);
        }
    });

    p.introItem = p.backend.makeItem(video.url);
    const QPointer<VideoComposition> weak(this);
    // Queued: the end handlers may close the scene, which destroys the player that is announcing the end.
    auto observeEnd = [&](std::function<void()> handler) {
        p.endObserver = connect(
            p.player.get(), &QueuePlayer::itemDidPlayToEnd, this,
            [weak, handler = std::move(handler)](PlayerItem *item) {
                if (weak && weak->playback && item == weak->playback->introItem.get()) {
                    handler();
                }
            },
            Qt::QueuedConnection);
    };
    auto startNearEndTimer = [&](void (VideoComposition::*endAction)()) {
        p.nearEndAction = endAction;
        this->startNearEndTimer();
    };

    if (video.onFinished) {
        p.onFinished = video.onFinished;
        p.player->setActionAtItemEnd(ActionAtItemEnd::pause);
        p.player->insertItem(p.introItem);
        observeEnd([weak] {
            Playback &state = *weak->playback;
            if (state.finishedCalled) {
                return;
            }
            state.finishedCalled = true;
            // The closure may close the scene and with it this view: nothing of the view is touched afterwards.
            const std::function<void()> finished = state.onFinished;
            finished();
        });
    } else if (!video.idleURL) {
        p.player->setActionAtItemEnd(ActionAtItemEnd::pause);
        p.player->insertItem(p.introItem);
        if (video.holdStill) {
            startNearEndTimer(&VideoComposition::showHoldFrame);
            observeEnd([weak] { weak->showHoldFrame(); });
        }
    } else {
        p.player->setActionAtItemEnd(ActionAtItemEnd::pause);
        p.player->insertItem(p.introItem);
        p.idlePlayer->setActionAtItemEnd(ActionAtItemEnd::advance);
        p.looper = p.backend.makeLooper(*p.idlePlayer, p.backend.makeItem(*video.idleURL));
        startNearEndTimer(&VideoComposition::switchToIdle);
        observeEnd([weak] { weak->switchToIdle(); });
    }
    p.player->play();
    logLine(QStringLiteral("Restova playing %1, idle: %2")
                .arg(QFileInfo(video.url).fileName(),
                     video.idleURL ? QFileInfo(*video.idleURL).fileName() : QStringLiteral("none")));
}

VideoComposition::~VideoComposition() {
    Playback &p = *playback;
    if (p.idleTimer) {
        p.idleTimer->invalidate();
    }
    if (p.idleReadyTimer) {
        p.idleReadyTimer->invalidate();
    }
    if (p.endObserver) {
        disconnect(p.endObserver);
    }
    p.player->pause();
    p.idlePlayer->pause();
    playback.reset();
}

void VideoComposition::startNearEndTimer() {
    const QPointer<VideoComposition> weak(this);
    playback->idleTimer =
        playback->backend.startRepeatingTimer(nearEndInterval, [weak, endAction = playback->nearEndAction] {
            if (weak) {
                weak->checkNearEnd(endAction);
            }
        });
}

void VideoComposition::setHeld(bool held) {
    Playback &p = *playback;
    if (p.held == held) {
        return;
    }
    p.held = held;
    // The intro plays until the idle loop has its first frame; the end frame stands still by itself.
    const bool introPlays = !p.switchingToIdle && p.holdLayer.hidden && !p.finishedCalled;
    QueuePlayer &player = introPlays ? *p.player : *p.idlePlayer;
    if (held) {
        player.pause();
        p.idleTimer.reset();
        return;
    }
    if (introPlays && p.nearEndAction) {
        startNearEndTimer();
    }
    if (introPlays || !p.idlePlayerLayer.hidden) {
        player.play();
    }
}

void VideoComposition::checkNearEnd(void (VideoComposition::*endAction)()) {
    const double duration = playback->introItem->duration();
    if (!std::isfinite(duration) || duration <= 0) {
        return;
    }
    if (playback->player->currentTime() >= duration - nearEndLead) {
        (this->*endAction)();
    }
}

void VideoComposition::showHoldFrame() {
    Playback &p = *playback;
    if (!p.holdLayer.hidden) {
        return;
    }
    p.idleTimer.reset();
    p.player->pause();
    p.holdLayer.hidden = false;
    p.playerLayer.hidden = true;
    commitLayers();
}

void VideoComposition::switchToIdle() {
    Playback &p = *playback;
    if (p.switchingToIdle) {
        return;
    }
    p.switchingToIdle = true;
    p.idleTimer.reset();
    p.idlePlayerLayer.hidden = false;
    p.idlePlayerLayer.opacity = 0;
    commitLayers();
    p.idlePlayer->play();
    p.player->pause();
    const double switchStart = p.backend.now();
    const QPointer<VideoComposition> weak(this);
    p.idleReadyTimer = p.backend.startRepeatingTimer(readyInterval, [weak, switchStart] {
        if (weak) {
            weak->checkIdleReady(switchStart);
        }
    });
    logLine(QStringLiteral("Restova switched to looping idle video, queued: %1").arg(p.idlePlayer->itemCount()));
}

void VideoComposition::checkIdleReady(double switchStart) {
    Playback &p = *playback;
    if (p.idlePlayerLayer.isReadyForDisplay()) {
        p.idleReadyTimer.reset();
        p.playerLayer.hidden = true;
        p.idlePlayerLayer.opacity = 1;
        commitLayers();
        p.player->removeAllItems();
    } else if (p.backend.now() - switchStart >= readyGiveUp) {
        p.idleReadyTimer.reset();
        p.idlePlayer->pause();
        p.idlePlayerLayer.hidden = true;
        commitLayers();
        logLine(QStringLiteral("Restova idle video did not become ready; keeping intro frame"));
    }
}

void VideoComposition::commitLayers() {
    // Layer changes made in one step reach the screen together in the next repaint, never animated. Only the
    // areas the video layers drew and will draw change; the still end frame may cover anything.
    Playback &p = *playback;
    QRect area = p.introPainted | p.idlePainted;
    p.introPainted = visibleArea(p.playerLayer);
    p.idlePainted = visibleArea(p.idlePlayerLayer);
    area |= p.introPainted | p.idlePainted;
    if (!p.holdLayer.hidden) {
        area = rect();
    }
    Q_EMIT changed(area);
}

QRect VideoComposition::visibleArea(const VideoLayer &layer) const {
    if (layer.hidden || layer.opacity <= 0 || layer.contents().isNull()) {
        return {};
    }
    const QSize frameSize = layer.frameSize();
    const QRect content = layer.contentRect();
    if (frameSize.isEmpty() || content.isEmpty()) {
        return {};
    }
    return layerPartRect(frameSize, content, rect(), layer.fill).toAlignedRect().adjusted(-2, -2, 2, 2) & rect();
}

void VideoComposition::repaintVideo(const VideoLayer &layer, QRect &painted) {
    // Only what changed: where the character was and now is, or, when the player can tell, the part of it that
    // differs from the frame on screen. The rest of a full-display panel stays as it is, and a smaller damaged
    // area is cheaper to paint, to send to the display server and to composite.
    const QRect now = visibleArea(layer);
    const std::optional<QRegion> change = layer.frameChange();
    const QSize frameSize = layer.frameSize();
    if (change && !frameSize.isEmpty()) {
        QRegion area;
        for (const QRect &part : *change) {
            // Two pixels around each part for the smooth scaling's blend with the neighbouring pixels.
            area += layerPartRect(frameSize, part, rect(), layer.fill).toAlignedRect().adjusted(-2, -2, 2, 2) & rect();
        }
        Q_EMIT changed(area);
    } else {
        Q_EMIT changed(painted | now);
    }
    painted = now;
}

VideoComposition::LayerState VideoComposition::layerState() const {
    const Playback &p = *playback;
    LayerState state;
    state.introHidden = p.playerLayer.hidden;
    state.idleHidden = p.idlePlayerLayer.hidden;
    state.idleOpacity = p.idlePlayerLayer.opacity;
    state.holdHidden = p.holdLayer.hidden;
    state.nearEndTimerRunning = bool(p.idleTimer);
    state.readyTimerRunning = bool(p.idleReadyTimer);
    state.observingEnd = bool(p.endObserver);
    state.hasLooper = bool(p.looper);
    state.switchingToIdle = p.switchingToIdle;
    state.held = p.held;
    return state;
}

bool VideoComposition::paint(QPainter &painter) const {
    const Playback &p = *playback;
    const QRectF whole = rect();
    const QImage intro = p.playerLayer.contents();
    const QImage idle = p.idlePlayerLayer.contents();
    paintLayer(painter, p.playerLayer, intro, whole, p.playerLayer.frameSize(), p.playerLayer.contentRect());
    paintLayer(painter, p.idlePlayerLayer, idle, whole, p.idlePlayerLayer.frameSize(), p.idlePlayerLayer.contentRect());
    paintLayer(painter, p.holdLayer, p.holdLayer.contents(), whole);
    return (!p.playerLayer.hidden && p.playerLayer.isReadyForDisplay()) ||
           (!p.idlePlayerLayer.hidden && p.idlePlayerLayer.opacity > 0 && p.idlePlayerLayer.isReadyForDisplay()) ||
           (!p.holdLayer.hidden && !p.holdLayer.contents().isNull());
}

void VideoComposition::resize(QSize size) {
    // The whole area repaints; from then on the layers have drawn where they now lie.
    bounds = size;
    playback->introPainted = visibleArea(playback->playerLayer);
    playback->idlePainted = visibleArea(playback->idlePlayerLayer);
    Q_EMIT changed(rect());
}
