/*
 * Opens the windows of a reminder scene with Qt and keeps windows and a video ready ahead of time
 * so that a scene can start sooner. `openPanel` first checks for a compositing manager: with one
 * it shows the requested content, reusing a prepared panel where one fits, and without one it
 * replaces a video with a card. Prepared panels and the prepared video share `releaseTimer`, which
 * lets go of whatever no scene has used in time. Callers get a WidgetPanel handle, and closing or
 * destroying it ends the window.
 */
#include "desktop/x11/QtSceneHost.h"

#include "desktop/x11/ReminderPanel.h"
#include "desktop/x11/X11Desktop.h"
#include "platform/Log.h"
#include "platform/MediaProbe.h"
#include "presentation/ReminderView.h"
#include "presentation/Scene.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Handle that ties a ReminderPanel's life to the scene's. The QPointer clears itself if the widget
// is destroyed elsewhere, which turns later calls into no-ops.
class WidgetPanel final : public Panel {
public:
    explicit WidgetPanel(ReminderPanel *widget) : widget(widget) {}
    ~WidgetPanel() override { close(); }
    void close() override {
        if (widget) {
            widget->returnKeyboard();
            widget->hide();
            // Later: close may come from a click handler inside this very window.
            widget->deleteLater();
            // Makes a second `close` harmless, including the one from the destructor after an
            // explicit close.
            widget = nullptr;
        }
    }
    void setHeld(bool held) override {
        if (widget && widget->view()) {
            widget->view()->setHeld(held);
        }
    }

private:
    QPointer<ReminderPanel> widget;
};

// How long an intro plays; nothing when the file cannot say.
std::optional<double> introSeconds(const QString &path) {
    const auto probe = probeVideoFile(path);
    // Rejects infinite, NaN, zero and negative lengths, which would give the timer in
    // `dismissAfterIntro` a meaningless delay.
    if (!probe.ok() || !std::isfinite(probe->durationSeconds) || probe->durationSeconds <= 0) {
        return std::nullopt;
    }
    return probe->durationSeconds;
}

// The card standing in for an intro that ends the scene leaves when the intro would have ended.
void dismissAfterIntro(ReminderPanel *panel, const QString &introPath, const std::function<void()> &dismiss) {
    const auto seconds = introSeconds(introPath);
    if (!seconds) {
        return; // the card's button still ends the scene
    }
    const QString file = QFileInfo(introPath).fileName();
    // Rounds up so the card never leaves before the intro would have ended: 2.3404 s becomes 2341
    // ms. With `panel as context, the timer's callback is dropped if the panel is deleted first.
    QTimer::singleShot(int(std::ceil(*seconds * 1000)), panel, [panel, file, seconds = *seconds, dismiss] {
        if (!panel->isVisible()) {
            return; // another display's card already ended the scene
        }
        logLine(QStringLiteral("Restova finished %1 after %2 s on the card shown without a compositing manager")
                    .arg(file)
                    .arg(seconds, 0, 'f', 1));
        if (dismiss) {
            dismiss();
        }
    });
}

QScreen *screenNamed(const QString &name) {
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name) {
            return screen;
        }
    }
    // Null when no connected display has that name, for instance after it was unplugged.
    return nullptr;
}

} // namespace

QtSceneHost::QtSceneHost(std::chrono::milliseconds preparedLifetime) {
    releaseTimer.setSingleShot(true);
    releaseTimer.setInterval(preparedLifetime);
    // Capturing `this` without a context object works because the timer is a member, so the
    // connection ends with the host.
    QObject::connect(&releaseTimer, &QTimer::timeout, [this] { releasePrepared(); });
}

QtSceneHost::~QtSceneHost() {
    releasePrepared();
}

QList<ScreenInfo> QtSceneHost::screens() const {
    QList<ScreenInfo> result;
    for (QScreen *screen : QGuiApplication::screens()) {
        result << ScreenInfo{screen->name(), screen->geometry(), screen->devicePixelRatio()};
    }
    return result;
}

std::unique_ptr<Panel> QtSceneHost::openPanel(const ScreenInfo &screen, const QRect &contentRect,
                                              bool ignoresMouseEvents, const PanelContent &content) {
    const bool compositing = compositingManagerRunning();
    // Logs on a change of state rather than for each panel, so a scene across several displays
    // does not repeat the message.
    if (lastCompositing != compositing) {
        if (!compositing) {
            logLine(QStringLiteral("Restova found no compositing manager (_NET_WM_CM_S owner); showing the card "
                                   "as a shaped opaque window instead of translucent panels"));
        }
        lastCompositing = compositing;
    }
    // Works on a copy because the original `videoPath` is still needed below, after the card has
    // dropped it.
    PanelContent shown = content;
    QRect rect = contentRect;
    bool clickThrough = ignoresMouseEvents;
    if (!compositing && shown.videoPath) {
        // A full-display translucent window would black out the whole desktop.
        shown.videoPath.reset();
        shown.size = cardSize;
        rect = panelRect(screen.frame, cardSize);
        // The card has a button to end the scene, so it must receive clicks even if the video
        // panel would have let them through.
        clickThrough = false;
    }
    ReminderPanel *panel = nullptr;
    // Prepared panels cover a whole display, so only click-through video content asks for one;
    // `takePrepared` also checks that the rectangle is the full frame.
    if (compositing && clickThrough && shown.videoPath) {
        panel = takePrepared(screen, rect);
    }
    if (panel) {
        panel->fill(shown, rect);
    } else {
        panel = new ReminderPanel(screenNamed(screen.name), rect, clickThrough, shown, compositing);
    }
    if (preparedVideo.holds()) {
        // Let go once the scene's players have joined its stream: they open one per display, in this pass.
        QMetaObject::invokeMethod(&releaseTimer, [this] { preparedVideo.release(); }, Qt::QueuedConnection);
    }
    panel->present();
    // Tests `content`, not `shown`, whose video path was reset above when there is no compositing.
    if (!compositing && content.videoPath && content.endsAfterIntro) {
        dismissAfterIntro(panel, *content.videoPath, content.dismiss);
    }
    return std::make_unique<WidgetPanel>(panel);
}

// Returns nothing when the file can be played, otherwise a phrase giving the reason.
std::optional<QString> QtSceneHost::videoProblem(const QString &path) const {
    if (compositingManagerRunning()) {
        loadMediaAhead(); // the video scene that follows plays in this process: probe it here too
    }
    ProbeLimits limits;
    limits.deadlineMilliseconds = 2000; // the scene waits for the answer
    const auto probe = probeVideoFile(path, limits);
    if (!probe.ok()) {
        const ProbeError &error = probe.error();
        switch (error.kind) {
        case ProbeError::Kind::noDecoder:
            return QStringLiteral("no decoder for ") + error.detail;
        case ProbeError::Kind::tooLarge:
            return QStringLiteral("its frames are too large");
        case ProbeError::Kind::tooSlow:
        case ProbeError::Kind::readLimit:
            return QStringLiteral("it takes too long to read");
        // Leaves the switch for the return below, which prefers the probe's own detail over the
        // general phrase.
        case ProbeError::Kind::unreadable:
            break;
        }
        return error.detail.isEmpty() ? QStringLiteral("it cannot be read") : error.detail;
    }
    if (!probe->hasVideo) {
        return QStringLiteral("it holds no video");
    }
    return std::nullopt;
}

void QtSceneHost::prepareDisplayPanels() {
    // Translucent full-display panels only exist with a compositing manager.
    if (!compositingManagerRunning()) {
        return;
    }
    loadMediaAhead();
    bool added = false;
    for (QScreen *screen : QGuiApplication::screens()) {
        // Name and geometry must both match. If a display went from 1920x1080 to 2560x1440, its
        // old panel no longer counts and a new one is made; the old one stays listed until the
        // next release.
        const bool have = std::any_of(preparedPanels.begin(), preparedPanels.end(), [&](const PreparedPanel &p) {
            return p.panel && p.screenName == screen->name() && p.frame == screen->geometry();
        });
        if (!have) {
            preparedPanels.push_back(
                {screen->name(), screen->geometry(), ReminderPanel::prepared(screen, screen->geometry())});
            added = true;
        }
    }
    // A call that finds every panel already there does not extend their lifetime, whereas
    // `prepareVideo` restarts the timer each time.
    if (added) {
        releaseTimer.start();
    }
}

void QtSceneHost::prepareVideo(const QString &path) {
    if (!compositingManagerRunning()) {
        return; // the card stands in for the video
    }
    loadMediaAhead();
    preparedVideo.prepare(path);
    releaseTimer.start();
}

int QtSceneHost::preparedCount() const {
    // Skips entries whose widget was destroyed elsewhere, since their QPointer is null.
    return int(std::count_if(preparedPanels.begin(), preparedPanels.end(),
                             [](const PreparedPanel &p) { return !p.panel.isNull(); }));
}

ReminderPanel *QtSceneHost::takePrepared(const ScreenInfo &screen, const QRect &rect) {
    for (auto it = preparedPanels.begin(); it != preparedPanels.end(); ++it) {
        if (it->panel && it->screenName == screen.name && it->frame == screen.frame && rect == screen.frame) {
            // Copied out before the erase invalidates `it`. The panel leaves the list here, so
            // `releasePrepared` can no longer delete it and the caller takes it over.
            ReminderPanel *panel = it->panel;
            preparedPanels.erase(it);
            if (preparedPanels.empty()) {
                // A video still held does not depend on the timer at this point, because
                // `openPanel` queues its release itself.
                releaseTimer.stop(); // nothing left to let go: no wakeup for it
            }
            return panel;
        }
    }
    return nullptr;
}

void QtSceneHost::releasePrepared() {
    releaseTimer.stop();
    preparedVideo.release();
    // The list is emptied before the first delete, so anything reached from a panel's destructor
    // sees no half-deleted entries. Deleting a null pointer is harmless, and a second call finds
    // nothing to do.
    for (const PreparedPanel &prepared : std::exchange(preparedPanels, {})) {
        delete prepared.panel.data();
    }
}
