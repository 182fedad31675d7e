#pragma once

#include "presentation/ReminderVideo.h"

#include <QWidget>

#include <memory>

class MediaBackend;
class VideoLayer;

// Plays an action's intro once, then loops its idle video, holds its end frame, reports the end or stops.
class VideoLayerView : public QWidget {
    Q_OBJECT
public:
    // Starts playing at once on FFmpeg; fills its parent.
    explicit VideoLayerView(const ReminderVideo &video, QWidget *parent = nullptr);
    // Plays through backend, which must outlive the view.
    VideoLayerView(const ReminderVideo &video, MediaBackend &backend, QWidget *parent = nullptr);
    ~VideoLayerView() override;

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
    };
    LayerState layerState() const;

Q_SIGNALS:
    // A video frame or the end frame reached the widget's paint device.
    void framePainted();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Playback;
    void setUp(const ReminderVideo &video);
    void checkNearEnd(void (VideoLayerView::*endAction)());
    void showHoldFrame();
    void switchToIdle();
    void checkIdleReady(double switchStart);
    void commitLayers();
    void repaintVideo(const VideoLayer &layer, QRect &painted);
    // Where a video layer's character lies in the view; empty while the layer shows nothing.
    QRect visibleArea(const VideoLayer &layer) const;

    std::unique_ptr<MediaBackend> ownedBackend;
    std::unique_ptr<Playback> playback;
};
