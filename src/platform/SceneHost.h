#pragma once

#include "catalogue/ActionID.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct ScreenInfo {
    QString name;
    QRect frame; // full geometry, not the available area
    qreal devicePixelRatio = 1.0;
};

// What one panel shows: the values of a ReminderView.
struct PanelContent {
    ActionID mode = ActionID::water();
    QSize size;
    std::optional<QString> videoPath;
    bool endsAfterIntro = false;
    std::function<void()> dismiss;
    // Resolved lazily by the view, and only in the video form without dismiss ending.
    std::function<std::optional<QString>()> idleVideoPath;
    std::function<std::optional<QImage>()> endFrameImage;
};

class Panel {
public:
    virtual ~Panel() = default;
    virtual void close() = 0;
    // While held a video panel keeps its picture and its player stops; released, it plays on from there.
    virtual void setHeld(bool held) { Q_UNUSED(held); }
    // Whether its companion has gone over to the idle loop, wholly shown; for benchmarks of a staying companion.
    virtual bool playsIdleLoop() const { return false; }
};

// Displays and the reminder panels on them.
class SceneHost {
public:
    virtual ~SceneHost() = default;
    // In the system's order.
    virtual QList<ScreenInfo> screens() const = 0;
    // Creates, fills and brings a panel to the front.
    virtual std::unique_ptr<Panel> openPanel(const ScreenInfo &screen, const QRect &contentRect,
                                             bool ignoresMouseEvents, const PanelContent &content) = 0;
    // A full-display scene is about to open: ready a panel per display now, so that opening it
    // only fills and paints them. Prepared panels no scene takes are let go after a while.
    virtual void prepareDisplayPanels() {}
    // The scene about to open plays this video from its start: its first frames are decoded now, so that its
    // first frame is ready when it opens. Let go when a scene opens or the prepared panels are.
    virtual void prepareVideo(const QString &path) { Q_UNUSED(path); }
    // Why the video at path cannot be played now (no media module, unreadable file, no decoder);
    // nothing when it can.
    virtual std::optional<QString> videoProblem(const QString &path) const {
        Q_UNUSED(path);
        return std::nullopt;
    }
};

// The application object: run policy and termination.
class ApplicationHost {
public:
    enum class Policy { regular, accessory };
    virtual ~ApplicationHost() = default;
    virtual void setActivationPolicy(Policy policy) = 0;
    virtual void terminate() = 0;
    // Brings the program's own window forward when it has one (no tray to reach it through).
    virtual void activate() {}
};
