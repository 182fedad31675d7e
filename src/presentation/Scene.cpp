#include "presentation/Scene.h"

#include "platform/Log.h"

#include <QFileInfo>

QRect panelRect(const QRect &screenFrame, const QSize &size) {
    const double midX = screenFrame.x() + screenFrame.width() * 0.5;
    const double midY = screenFrame.y() + screenFrame.height() * 0.5;
    return QRect(int(midX - size.width() * 0.5), int(midY - size.height() * 0.5), size.width(), size.height());
}

bool openScene(SceneState &scene, SceneHost &host, const ActionID &action, const SceneMedia &media,
               const std::function<void()> &dismiss) {
    std::optional<QString> video = media.introVideo;
    if (video) {
        // Panels without a picture would cover the displays with nothing: the card stands in.
        if (const auto problem = host.videoProblem(*video)) {
            logLine(QStringLiteral("Restova cannot play %1 (%2); showing the card instead")
                        .arg(QFileInfo(*video).fileName(), *problem));
            video.reset();
        }
    }
    for (const ScreenInfo &screen : host.screens()) {
        const QSize size = video ? screen.frame.size() : cardSize;
        PanelContent content;
        content.mode = action;
        content.size = size;
        content.videoPath = video;
        content.endsAfterIntro = media.endsAfterIntro;
        content.dismiss = dismiss;
        content.idleVideoPath = media.idleVideo;
        content.endFrameImage = media.endFrame;
        auto panel = host.openPanel(screen, panelRect(screen.frame, size), video.has_value(), content);
        if (panel) {
            scene.panels.push_back(std::move(panel));
        }
    }
    return video.has_value();
}

void holdScene(SceneState &scene, bool held) {
    for (const auto &panel : scene.panels) {
        panel->setHeld(held);
    }
}

bool closePanels(SceneState &scene) {
    const bool hadPanels = !scene.panels.empty();
    scene.sceneID.reset();
    scene.displayedMode.reset();
    auto panels = std::move(scene.panels);
    scene.panels.clear();
    for (auto &panel : panels) {
        panel->close();
    }
    return hadPanels;
}

QString sceneLogLine(const QString &title, size_t displays) {
    return QStringLiteral("Restova showed ") + title + QStringLiteral(" on ") + QString::number(displays) +
           QStringLiteral(" display(s)");
}
