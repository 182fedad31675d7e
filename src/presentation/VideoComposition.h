#pragma once

#include "presentation/ReminderVideo.h"

#include <QObject>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <memory>

class MediaBackend;
class QPainter;
class VideoLayer;

// Plays an action's intro once, then loops its idle video, holds its end frame, reports the end or stops;
// paints its layers into whatever surface shows it, and says which part changed.
class VideoComposition : public QObject {
    Q_OBJECT
public:
    // Starts playing at once on FFmpeg, laid out in an area of `size`.
    VideoComposition(const ReminderVideo &video, QSize size);
    // Plays through backend, which must outlive the composition.
    VideoComposition(const ReminderVideo &video, MediaBackend &backend, QSize size);
    ~VideoComposition() override;

    QRect rect() const { return QRect(QPoint(), bounds); }
    void resize(QSize size);
    // Draws the layers over what the painter's device holds; true when a frame or the end frame was drawn.
    bool paint(QPainter &painter) const;
    // Keeps the picture on screen and stops playback and its timers; released, it plays on where it stopped.
    void setHeld(bool held);

    // What is on screen and what is still running, for tests and diagnostics.
    struct LayerState {
        bool introHidden = false;
        bool idleHidden = true;
        double idleOpacity = 1.0;
        bool holdHidden = true;
        bool nearEndTimerRunning = false;
        bool readyTimerRunning = false;
        bool observingEnd = false;
        bool hasLooper = false;
        bool switchingToIdle = false;
        bool held = false;
    };
    LayerState layerState() const;
    // The idle loop has taken over: the intro hidden, the loop wholly shown.
    bool playsIdleLoop() const {
        const LayerState state = layerState();
        return state.introHidden && !state.idleHidden && state.idleOpacity == 1.0;
    }

Q_SIGNALS:
    // This area must be painted again.
    void changed(const QRegion &area);

private:
    struct Playback;
    void setUp(const ReminderVideo &video);
    void checkNearEnd(void (VideoComposition::*endAction)());
    void startNearEndTimer();
    void showHoldFrame();
    void switchToIdle();
    void checkIdleReady(double switchStart);
    void commitLayers();
    void repaintVideo(const VideoLayer &layer, QRect &painted);
    // Where a video layer's character lies; empty while the layer shows nothing.
    QRect visibleArea(const VideoLayer &layer) const;

    std::unique_ptr<MediaBackend> ownedBackend;
    std::unique_ptr<Playback> playback;
    QSize bounds;
};
