#pragma once

#include "presentation/FramePresenter.h"
#include "presentation/VideoComposition.h"

#include <QWidget>

#include <memory>

class MediaBackend;

// A video composition shown in a widget that fills its parent.
class VideoLayerView : public QWidget {
    Q_OBJECT
public:
    // Starts playing at once on FFmpeg.
    explicit VideoLayerView(const ReminderVideo &video, QWidget *parent = nullptr);
    // Plays through backend, which must outlive the view.
    VideoLayerView(const ReminderVideo &video, MediaBackend &backend, QWidget *parent = nullptr);
    ~VideoLayerView() override;

    using LayerState = VideoComposition::LayerState;
    LayerState layerState() const { return composition->layerState(); }
    bool playsIdleLoop() const { return composition->playsIdleLoop(); }
    void setHeld(bool held) { composition->setHeld(held); }
    // Frames from now on reach the screen through presenter where it can.
    void setFramePresenter(std::unique_ptr<FramePresenter> presenter) { framePresenter = std::move(presenter); }

Q_SIGNALS:
    // A video frame or the end frame reached the widget's paint device.
    void framePainted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitParent();
    void attach();
    void repaintArea(const QRegion &area);

    std::unique_ptr<VideoComposition> composition;
    std::unique_ptr<FramePresenter> framePresenter;
};
