#pragma once

#include "platform/PanelProbe.h"

#include <QObject>

#include <memory>

class WaylandConnection;

// Surveys each output with two short-lived layer surfaces on the program's own Wayland connection: one
// that keeps clear of exclusive zones and is never mapped (its configure tells the free area's size), and
// a transparent overlay over the whole output that takes the pointer for a moment (its wl_pointer.enter
// tells where the pointer is). The overlay goes as soon as the pointer is found, or after a short wait.
class LayerShellPanelProbe final : public QObject, public PanelProbe {
    Q_OBJECT
public:
    explicit LayerShellPanelProbe(std::shared_ptr<WaylandConnection> connection, QObject *parent = nullptr);
    ~LayerShellPanelProbe() override;

    void survey(std::function<void(const std::vector<OutputSurvey> &)> done) override;

private:
    struct Survey;
    void finish();

    std::shared_ptr<WaylandConnection> connection;
    std::unique_ptr<Survey> running;
};
