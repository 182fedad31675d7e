#pragma once

#include "media/FfmpegMedia.h"
#include "platform/SceneHost.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>
#include <vector>

class ReminderPanel;

// Panels as top-level Qt windows, one per QScreen.
class QtSceneHost final : public SceneHost {
public:
    // Prepared panels no scene took within preparedLifetime are let go.
    explicit QtSceneHost(std::chrono::milliseconds preparedLifetime = std::chrono::seconds(10));
    ~QtSceneHost() override;

    QList<ScreenInfo> screens() const override;
    std::unique_ptr<Panel> openPanel(const ScreenInfo &screen, const QRect &contentRect, bool ignoresMouseEvents,
                                     const PanelContent &content) override;
    void prepareDisplayPanels() override;
    void prepareVideo(const QString &path) override;
    std::optional<QString> videoProblem(const QString &path) const override;

    // Prepared panels waiting for a scene.
    int preparedCount() const;

private:
    struct PreparedPanel {
        QString screenName;
        QRect frame;
        QPointer<ReminderPanel> panel;
    };
    ReminderPanel *takePrepared(const ScreenInfo &screen, const QRect &rect);
    void releasePrepared();

    std::optional<bool> lastCompositing; // logs only when it changes
    std::vector<PreparedPanel> preparedPanels;
    PreparedVideo preparedVideo;
    QTimer releaseTimer;
};
