// Plays a 10 s 1920x1080 30 fps alpha video in a full-screen translucent panel per screen and prints: time from
// creating the views to the first painted frame, CPU seconds per second of playback (the program's, and the X
// server's and the compositor's beside it), late frames and peak memory.
//
//   restova_playback_bench [--codec qtrle|prores|png|vp9] [--screens N] [--seconds S] [--lead S]
//                          [--video FILE [--idle FILE]] [--window all|idle] [--copy made|none]
//   restova_playback_bench --builtin water|mask|fruit|stretch [--screens N] [--seconds S] [--lead S] [--window ...]
//   ... [--surface window|layer]
//
// The panels are the program's own, on the first N screens: its X11 windows (window, the default) or, on a
// Wayland compositor that offers the layer shell, layer-shell overlays (layer; run it with DISPLAY set, as
// the program runs on XWayland). --lead is how long before the scene "fires" its
// panels are readied (3 s, as for a scheduled reminder; 0 opens them cold, as a preview does). --window idle
// measures the S seconds after the idle loop has taken over from the intro (a companion that stays) instead of
// the S seconds from the first frame; it needs the X11 windows. The X server's and the compositor's process ids
// come from RESTOVA_DESKTOP_XSERVER_PID and RESTOVA_DESKTOP_COMPOSITOR_PID, which tests/support/session.sh --x11
// exports.
//
// Without --video the video is made once with the ffmpeg command in $TMPDIR/restova-playback-bench. --builtin
// plays the build's rendered intro and then loops its idle video, as a reminder of that action does.
//
// A ProRes or PNG video plays from its QuickTime Animation copy, made first (as importing a package makes it) in
// $TMPDIR/restova-playback-bench/cache and kept for later runs; the line "playback copy" says how long making it
// took and how large it is. --copy none plays the original.

#include "desktop/wayland/LayerSceneHost.h"
#include "desktop/wayland/WaylandConnection.h"
#include "desktop/x11/QtSceneHost.h"
#include "desktop/x11/ReminderPanel.h"
#include "media/PlaybackStatistics.h"
#include "platform/PlaybackCopy.h"
#include "platform/PlaybackCopyKey.h"
#include "presentation/VideoLayerView.h"
#include "ProcessCpu.h"
#include "shell/AppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QStringList encoderArguments(const QString &codec) {
    if (codec == "prores") {
        return {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"};
    }
    if (codec == "png") {
        return {"-c:v", "png", "-pix_fmt", "rgba"};
    }
    if (codec == "vp9") {
        return {"-c:v",      "libvpx-vp9", "-pix_fmt",  "yuva420p", "-auto-alt-ref", "0",
                "-deadline", "realtime",   "-cpu-used", "8",        "-b:v",          "4M"};
    }
    return {"-c:v", "qtrle", "-pix_fmt", "argb"};
}

// A moving, changing 600x800 "character" on a transparent 1920x1080 frame, like a companion's intro.
QString makeVideo(const QString &codec, double seconds) {
    const QString directory = QDir::temp().filePath("restova-playback-bench");
    QDir().mkpath(directory);
    const QString file =
        QString("%1/%2-%3s.%4").arg(directory, codec).arg(seconds).arg(codec == "vp9" ? "webm" : "mov");
    if (QFileInfo::exists(file)) {
        return file;
    }
    QStringList arguments{"-y",
                          "-v",
                          "error",
                          "-f",
                          "lavfi",
                          "-i",
                          QString("color=c=black@0.0:s=1920x1080:r=30:d=%1,format=rgba").arg(seconds),
                          "-f",
                          "lavfi",
                          "-i",
                          QString("testsrc2=s=600x800:r=30:d=%1,format=rgba").arg(seconds),
                          "-filter_complex",
                          "[1]geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(hypot(X-300,Y-400),300),255,"
                          "if(lt(hypot(X-300,Y-400),330),128,0))'[c];"
                          "[0][c]overlay=x='660+300*sin(t)':y=140:format=auto,format=rgba"};
    // Encoded under a temporary name, so an interrupted run never leaves a short video behind.
    const QString partial = file + ".part." + QFileInfo(file).suffix();
    arguments << encoderArguments(codec) << "-t" << QString::number(seconds) << partial;
    std::fprintf(stderr, "making %s\n", qPrintable(file));
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start("ffmpeg", arguments);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0 || !QFile::rename(partial, file)) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return {};
    }
    return file;
}

// Notes when a panel is first exposed, to tell the window system's share of the first frame from decoding's.
class FirstExpose : public QObject {
public:
    FirstExpose(const QElapsedTimer &clock, double &at) : clock(clock), at(at) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && at < 0) {
            at = double(clock.nsecsElapsed()) / 1e6;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &clock;
    double &at;
};

} // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QString codec = "qtrle";
    QString file;
    QString idleFile;
    int screenCount = 1;
    double seconds = 10;
    // As the program readies a scheduled scene's panels; 0 opens them cold, as a preview from the menu does.
    double leadSeconds = AppDelegate::panelLeadSeconds;
    bool idleWindow = false;
    QString surface = "window";
    bool makeCopy = true;
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--codec") {
            codec = arguments[i + 1];
        } else if (arguments[i] == "--screens") {
            screenCount = arguments[i + 1].toInt();
        } else if (arguments[i] == "--seconds") {
            seconds = arguments[i + 1].toDouble();
        } else if (arguments[i] == "--video") {
            file = arguments[i + 1];
        } else if (arguments[i] == "--idle") {
            idleFile = arguments[i + 1];
        } else if (arguments[i] == "--window") {
            idleWindow = arguments[i + 1] == "idle";
        } else if (arguments[i] == "--surface") {
            surface = arguments[i + 1];
        } else if (arguments[i] == "--copy") {
            makeCopy = arguments[i + 1] != "none";
        } else if (arguments[i] == "--lead") {
            leadSeconds = arguments[i + 1].toDouble();
        } else if (arguments[i] == "--builtin") {
            file = QStringLiteral(RESTOVA_MEDIA_BUILD_DIR "/%1.mov").arg(arguments[i + 1]);
            idleFile = QStringLiteral(RESTOVA_MEDIA_BUILD_DIR "/%1-idle.mov").arg(arguments[i + 1]);
            codec = "qtrle";
        }
    }
    if (file.isEmpty()) {
        file = makeVideo(codec, seconds);
    }
    if (file.isEmpty()) {
        return 1;
    }
    // --copy none: a cache folder that stays empty, so not even a copy made by an earlier run is played.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir::temp().filePath(makeCopy ? "restova-playback-bench/cache"
                                                                               : "restova-playback-bench/no-cache")));
    if (makeCopy) {
        for (const QString &video : {file, idleFile}) {
            if (video.isEmpty()) {
                continue;
            }
            const double cpuBefore = cpuSeconds();
            const PlaybackCopyOutcome outcome = preparePlaybackCopy(video);
            const std::optional<QString> stem = playbackCopyStem(video);
            const double megabytes = stem ? double(QFileInfo(playbackCopyFile(*stem)).size()) / 1e6 : 0;
            const double sourceMegabytes = double(QFileInfo(video).size()) / 1e6;
            switch (outcome.kind) {
            case PlaybackCopyOutcome::Kind::notNeeded:
                break;
            case PlaybackCopyOutcome::Kind::present:
                std::printf("playback copy: present, %.1f MB (source %.1f MB)\n", megabytes, sourceMegabytes);
                break;
            case PlaybackCopyOutcome::Kind::built:
                std::printf("playback copy: made in %.1f s wall, %.1f s CPU, %.1f MB (source %.1f MB)\n",
                            outcome.seconds, cpuSeconds() - cpuBefore, megabytes, sourceMegabytes);
                break;
            case PlaybackCopyOutcome::Kind::failed:
                std::printf("playback copy: failed (%s); the original plays\n", qPrintable(outcome.detail));
                break;
            }
        }
        std::fflush(stdout);
    }

    // One panel per screen, through the program's own scene host: readied lead seconds ahead of the
    // reminder, as the program does before a scheduled scene, then opened when it "fires".
    QtSceneHost windows;
    std::shared_ptr<WaylandConnection> wayland;
    std::unique_ptr<LayerSceneHost> layers;
    if (surface == "layer") {
        wayland = WaylandConnection::shared();
        if (!wayland || !wayland->layerShell()) {
            std::fprintf(stderr, "no Wayland compositor with the layer shell at WAYLAND_DISPLAY\n");
            return 1;
        }
        layers = std::make_unique<LayerSceneHost>(wayland, windows);
    } else if (surface != "window") {
        std::fprintf(stderr, "--surface is window or layer\n");
        return 1;
    }
    SceneHost &host = layers ? static_cast<SceneHost &>(*layers) : windows;
    const QList<ScreenInfo> screens = host.screens().mid(0, screenCount);
    if (screens.size() < screenCount) {
        std::fprintf(stderr, "only %lld screens\n", qlonglong(screens.size()));
        return 1;
    }
    std::vector<std::unique_ptr<Panel>> panels;
    std::vector<ReminderPanel *> panelWidgets;
    std::vector<VideoLayerView *> views;
    std::vector<QString> layerPanels(static_cast<size_t>(screenCount));
    std::vector<double> firstPaint(size_t(screenCount), -1);
    double firstExpose = -1;
    double viewsCreated = -1;
    double videoChecked = -1;
    QElapsedTimer sinceCreation;
    double cpuAtStart = 0;
    const long baselineKilobytes = peakKilobytes();
    if (leadSeconds > 0) {
        host.prepareDisplayPanels();
    }

    long long createdNanoseconds = 0;
    QTimer::singleShot(int(std::max(0.2, leadSeconds) * 1000), [&] {
        cpuAtStart = cpuSeconds();
        sinceCreation.start();
        createdNanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        // As the program does before a scene: make sure the video can be decoded, or show the card.
        if (const auto problem = host.videoProblem(file)) {
            std::fprintf(stderr, "cannot play %s: %s\n", qPrintable(file), qPrintable(*problem));
            std::exit(1);
        }
        videoChecked = double(sinceCreation.nsecsElapsed()) / 1e6;
        for (int i = 0; i < screenCount; ++i) {
            const ScreenInfo &screen = screens[i];
            PanelContent content;
            content.size = screen.frame.size();
            content.videoPath = file;
            content.dismiss = [] {};
            content.idleVideoPath = [idleFile]() -> std::optional<QString> {
                return idleFile.isEmpty() ? std::nullopt : std::optional<QString>(idleFile);
            };
            content.endFrameImage = [] { return std::optional<QImage>(); };
            if (layers) {
                layers->onFramePainted = [&](const ScreenInfo &painted, QSize size, int scale) {
                    for (int j = 0; j < screenCount; ++j) {
                        if (screens[j].name == painted.name && firstPaint[size_t(j)] < 0) {
                            firstPaint[size_t(j)] = double(sinceCreation.nsecsElapsed()) / 1e6;
                            layerPanels[size_t(j)] = QString("%1x%2 at scale %3 (layer surface on %4)")
                                                         .arg(size.width())
                                                         .arg(size.height())
                                                         .arg(scale)
                                                         .arg(painted.name);
                        }
                    }
                };
                panels.push_back(host.openPanel(screen, screen.frame, true, content));
                continue;
            }
            panels.push_back(host.openPanel(screen, screen.frame, true, content));
            ReminderPanel *widget = nullptr;
            for (QWidget *candidate : QApplication::topLevelWidgets()) {
                auto *reminder = qobject_cast<ReminderPanel *>(candidate);
                if (reminder && reminder->isVisible() && reminder->geometry() == screen.frame) {
                    widget = reminder;
                }
            }
            auto *view = widget ? widget->findChild<VideoLayerView *>() : nullptr;
            if (!view) {
                std::fprintf(stderr, "no video panel on %s (is a compositing manager running?)\n",
                             qPrintable(screen.name));
                std::exit(1);
            }
            QObject::connect(view, &VideoLayerView::framePainted, [&, i] {
                if (firstPaint[size_t(i)] < 0) {
                    firstPaint[size_t(i)] = double(sinceCreation.nsecsElapsed()) / 1e6;
                }
            });
            widget->windowHandle()->installEventFilter(new FirstExpose(sinceCreation, firstExpose));
            panelWidgets.push_back(widget);
            views.push_back(view);
        }
        viewsCreated = double(sinceCreation.nsecsElapsed()) / 1e6;
    });

    double cpuAtFirstFrame = 0;
    double wallAtFirstFrame = 0;
    long presentedAtFirst = 0, lateAtFirst = 0, droppedAtFirst = 0, decodedAtFirst = 0, repeatedAtFirst = 0;
    long long changedAtFirst = 0;
    double firstPresented = -1;
    double startUpCpu = 0;
    const QByteArray serverPid = qgetenv("RESTOVA_DESKTOP_XSERVER_PID");
    const QByteArray compositorPid = qgetenv("RESTOVA_DESKTOP_COMPOSITOR_PID");
    double serverAtFirst = 0, compositorAtFirst = 0;
    const double loadAtStart = loadAverage();
    // The idle loop has taken over on every panel: the intro is hidden and the idle layer fully shown.
    auto looping = [&] {
        if (layers) {
            return !panels.empty() && std::all_of(panels.begin(), panels.end(), [](const std::unique_ptr<Panel> &panel) {
                return panel->playsIdleLoop();
            });
        }
        return !views.empty() && std::all_of(views.begin(), views.end(), [](VideoLayerView *view) {
            return view->playsIdleLoop();
        });
    };
    bool allPainted = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (firstPresented < 0 && playbackStatistics().framesPresented > 0) {
            firstPresented = double(sinceCreation.nsecsElapsed()) / 1e6;
        }
        if (!allPainted && !panels.empty() &&
            std::all_of(firstPaint.begin(), firstPaint.end(), [](double t) { return t >= 0; })) {
            allPainted = true;
            startUpCpu = cpuSeconds() - cpuAtStart;
            poll.setInterval(idleWindow ? 10 : 100);
        }
        if (allPainted && wallAtFirstFrame == 0 && (!idleWindow || looping())) {
            wallAtFirstFrame = double(sinceCreation.nsecsElapsed()) / 1e9;
            cpuAtFirstFrame = cpuSeconds();
            serverAtFirst = processCpuSeconds(serverPid);
            compositorAtFirst = processCpuSeconds(compositorPid);
            presentedAtFirst = playbackStatistics().framesPresented;
            lateAtFirst = playbackStatistics().framesLate;
            droppedAtFirst = playbackStatistics().framesDropped;
            decodedAtFirst = playbackStatistics().framesDecoded;
            repeatedAtFirst = playbackStatistics().framesRepeated;
            changedAtFirst = playbackStatistics().pixelsChanged;
            // Asleep until the window ends: the benchmark's own wakeups would count as the companion's.
            poll.setTimerType(Qt::PreciseTimer);
            poll.setInterval(int(std::ceil((seconds - 0.2) * 1000)));
        }
        if (wallAtFirstFrame > 0 && double(sinceCreation.nsecsElapsed()) / 1e9 >= wallAtFirstFrame + seconds - 0.2) {
            poll.stop();
            const double wall = double(sinceCreation.nsecsElapsed()) / 1e9 - wallAtFirstFrame;
            const double cpu = cpuSeconds() - cpuAtFirstFrame;
            const double server = processCpuSeconds(serverPid) - serverAtFirst;
            const double compositor = processCpuSeconds(compositorPid) - compositorAtFirst;
            const PlaybackStatistics &s = playbackStatistics();
            const long presented = s.framesPresented - presentedAtFirst;
            const long late = s.framesLate - lateAtFirst;
            const long dropped = s.framesDropped - droppedAtFirst;
            std::printf("video            %s (%s)%s%s\n", qPrintable(QFileInfo(file).fileName()), qPrintable(codec),
                        idleFile.isEmpty() ? "" : ", then looping ", qPrintable(QFileInfo(idleFile).fileName()));
            std::printf("screens          %d panels (%s), readied %.1f s ahead\n", screenCount, qPrintable(surface),
                        leadSeconds);
            for (const QString &panel : layerPanels) {
                if (!panel.isEmpty()) {
                    std::printf("panel            %s\n", qPrintable(panel));
                }
            }
            for (const ReminderPanel *panel : panelWidgets) {
                std::printf("panel            %dx%d at %d,%d\n", panel->width(), panel->height(), panel->x(),
                            panel->y());
            }
            for (int i = 0; i < screenCount; ++i) {
                std::printf("first frame      screen %d: %.1f ms after the scene fired\n", i, firstPaint[size_t(i)]);
            }
            std::printf("video checked    %.1f ms (probing the file before the panels open)\n", videoChecked);
            std::printf("panels shown     %.1f ms (checking the video, creating the views and showing the panels)\n",
                        viewsCreated);
            std::printf("first expose     %.1f ms\n", firstExpose);
            std::printf("first converted  %.1f ms (decoding thread)\n",
                        double(playbackStatistics().firstDecodedNanoseconds - createdNanoseconds) / 1e6);
            std::printf("first decoded    %.1f ms (presented by a player, before painting)\n", firstPresented);
            std::printf("start-up CPU     %.3f s\n", startUpCpu);
            std::printf("window           %.1f s %s\n", wall,
                        idleWindow ? "after the idle loop took over" : "from the first frame");
            std::printf("playback CPU     %.1f %% of a core (%.2f s over %.2f s)\n", 100.0 * cpu / wall, cpu, wall);
            std::printf("CPU per display  %.1f %% of a core\n", 100.0 * cpu / wall / screenCount);
            if (serverPid.isEmpty() || server < 0) {
                std::printf(
                    "desktop CPU      unknown: set RESTOVA_DESKTOP_XSERVER_PID (tests/support/session.sh --x11)\n");
            } else {
                const double others = server + std::max(0.0, compositor);
                std::printf("desktop CPU      %.1f %% of a core: restova %.1f %%, X server %.1f %%, compositor %s\n",
                            100.0 * (cpu + others) / wall, 100.0 * cpu / wall, 100.0 * server / wall,
                            compositor < 0 ? "none"
                                           : qPrintable(QString::number(100.0 * compositor / wall, 'f', 1) + " %"));
            }
            std::printf("load average     %.2f at the start, %.2f at the end (2 cores)\n", loadAtStart, loadAverage());
            std::printf("frames           %ld presented, %ld late by more than a frame, %ld dropped, %ld decoded, "
                        "%ld repeats not repainted\n",
                        presented, late, dropped, long(s.framesDecoded - decodedAtFirst),
                        long(s.framesRepeated - repeatedAtFirst));
            std::printf("skipped          %ld frames not decoded because playback had passed them\n",
                        long(s.framesSkipped));
            std::printf("converted        %.0f pixels a frame (the visible crop), %.2f ms of CPU a frame\n",
                        s.framesDecoded ? double(s.pixelsConverted) / double(s.framesDecoded) : 0.0,
                        s.framesDecoded ? double(s.convertingNanoseconds) / 1e6 / double(s.framesDecoded) : 0.0);
            const long skipped = s.framesSkipped;
            std::printf("repainted        %.0f pixels a presented frame (the area that changed)\n",
                        presented > 0 ? double(s.pixelsChanged - changedAtFirst) / double(presented) : 0.0);
            std::printf("late per 100     %.2f (late, dropped and skipped frames per 100 frames of the video)\n",
                        presented > 0 ? 100.0 * double(late + dropped + skipped) / double(presented + dropped + skipped)
                                      : 0.0);
            std::printf("peak RSS         %.1f MB (%.1f MB before the views)\n", double(peakKilobytes()) / 1024.0,
                        double(baselineKilobytes) / 1024.0);
            panels.clear();
            QTimer::singleShot(100, &application, &QApplication::quit);
        }
    });
    poll.start();
    return application.exec();
}
