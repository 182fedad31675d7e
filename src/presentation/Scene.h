#pragma once

#include "platform/SceneHost.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

// The scene on screen; main thread only.
struct SceneState {
    std::vector<std::unique_ptr<Panel>> panels;
    std::optional<QUuid> sceneID;
    std::optional<ActionID> displayedMode;
};

inline const QSize cardSize(420, 340);

// Centred on the display's full frame.
QRect panelRect(const QRect &screenFrame, const QSize &size);

struct SceneMedia {
    std::optional<QString> introVideo;
    bool endsAfterIntro = false;
    std::function<std::optional<QString>()> idleVideo;
    std::function<std::optional<QImage>()> endFrame;
};

// Opens one panel per display for a new scene (the old one must be closed already).
// dismiss is handed to every view; it closes the scene when its id is still current.
// True when the panels play the video, false when the card stands in.
bool openScene(SceneState &scene, SceneHost &host, const ActionID &action, const SceneMedia &media,
               const std::function<void()> &dismiss);

// Holds or releases the playback of every panel (see Panel::setHeld).
void holdScene(SceneState &scene, bool held);

// Closes every panel and clears the scene; true when panels were open.
bool closePanels(SceneState &scene);

// "Restova showed <title> on <n> display(s)".
QString sceneLogLine(const QString &title, size_t displays);
