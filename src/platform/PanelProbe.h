#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>
#include <vector>

// One output as the compositor itself describes it: the room its panels reserve and the pointer, which an
// X11 client does not see while the pointer is over a native panel.
struct OutputSurvey {
    QRect output;                  // logical pixels, in the coordinates XWayland's windows use
    QSize freeArea;                // what the panels' exclusive zones leave; invalid when not told
    std::optional<QPoint> pointer; // global, when the pointer is over this output
};

// Asks the compositor where panels and the pointer are, for a menu opened from a tray icon whose host
// does not say where the icon is.
class PanelProbe {
public:
    virtual ~PanelProbe() = default;
    // done runs once, later, with every output the compositor told about (none when it told nothing).
    virtual void survey(std::function<void(const std::vector<OutputSurvey> &)> done) = 0;
};
