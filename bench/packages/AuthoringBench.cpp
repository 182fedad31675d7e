// Converts a 10 s 512×512 GIF and a 10 s 1920×1080 VP9-alpha WebM into packages with the built
// restova-pack new, and prints wall time, CPU time and peak resident memory of each run (median of
// three). Goal: faster than real time (under 10 s) and under 200 MB.
//
//   restova-authoring-bench [--runs N]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Sample {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    int exitCode = -1;
};

// One child run, with its own resource usage (wait4), not that of the encoders made before it.
Sample runMeasured(const QStringList &command) {
    std::vector<QByteArray> storage;
    for (const QString &part : command) {
        storage.push_back(QFile::encodeName(part));
    }
    std::vector<char *> argv;
    for (QByteArray &part : storage) {
        argv.push_back(part.data());
    }
    argv.push_back(nullptr);
    // Unwritten output would be written twice, once by the child.
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        // Its summary line is not a figure of the benchmark.
        if (FILE *quiet = std::freopen("/dev/null", "w", stdout); !quiet) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Sample sample;
    sample.wallSeconds = double(timer.nsecsElapsed()) / 1e9;
    sample.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    sample.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    sample.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return sample;
}

bool ffmpeg(const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + arguments);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// A figure-like shape: a body and a head that sway, on a transparent canvas.
QString figure(int width, int height, int rate) {
    const double unit = height / 8.0;
    return QStringLiteral(
               "color=c=black@0.0:s=%1x%2:r=%3:d=10,format=rgba,"
               "geq=r='40+200*Y/H':g='90':b='200-150*Y/H':"
               "a='if(lt(hypot(X-(%4+%5*sin(T*2)),Y-%6),%7)+lt(abs(X-(%4+%5*sin(T*2)/2)),%8)*between(Y,%6,%9),255,0)'")
        .arg(width)
        .arg(height)
        .arg(rate)
        .arg(width / 2.0)
        .arg(unit)
        .arg(height / 2.0 - unit)
        .arg(unit)
        .arg(unit * 0.7)
        .arg(height / 2.0 + 2.5 * unit);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    int runs = 3;
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < arguments.size()) {
        runs = std::max(1, arguments[at + 1].toInt());
    }
    const QString pack = QCoreApplication::applicationDirPath() + QStringLiteral("/../../restova-pack");
    if (!QFile::exists(pack)) {
        std::fprintf(stderr, "restova-pack not built beside the benchmarks: %s\n", qPrintable(pack));
        return 1;
    }
    QTemporaryDir work;
    const QString gif = work.filePath(QStringLiteral("figure.gif"));
    const QString webm = work.filePath(QStringLiteral("figure.webm"));
    std::fprintf(stdout, "making inputs with ffmpeg…\n");
    std::fflush(stdout);
    if (!ffmpeg({"-f", "lavfi", "-i",
                 figure(512, 512, 15) +
                     ",split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128",
                 "-f", "gif", gif}) ||
        // geq per pixel of 1080p is too slow: the figure is drawn at a quarter of the size and scaled up.
        !ffmpeg({"-f", "lavfi", "-i", figure(480, 270, 30) + ",scale=1920:1080:flags=bicubic,format=yuva420p", "-c:v",
                 "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "2M", "-f", "webm", webm})) {
        std::fprintf(stderr, "ffmpeg could not make the inputs\n");
        return 1;
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("load average before: %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-30s %8s %8s %10s %9s\n", "input (10 s of animation)", "wall s", "cpu s", "peak MB", "x realtime");
    bool ok = true;
    for (const auto &[label, input] :
         {std::pair{"GIF 512x512 15 fps", gif}, std::pair{"VP9-alpha WebM 1080p 30 fps", webm}}) {
        std::vector<Sample> samples;
        for (int run = 0; run < runs; ++run) {
            const QString output = work.filePath(QStringLiteral("Made%1.buddyaction").arg(run));
            samples.push_back(runMeasured(
                {pack, "new", output, "--intro", input, "--name-en", "Bench", "--name-zh", "测试", "--end", "last"}));
            QDir(output).removeRecursively();
            if (samples.back().exitCode != 0) {
                std::fprintf(stderr, "restova-pack new failed on %s (exit %d)\n", label, samples.back().exitCode);
                return 1;
            }
        }
        std::sort(samples.begin(), samples.end(),
                  [](const Sample &a, const Sample &b) { return a.wallSeconds < b.wallSeconds; });
        const Sample &median = samples[samples.size() / 2];
        const double peak = std::max_element(samples.begin(), samples.end(), [](const Sample &a, const Sample &b) {
                                return a.peakMegabytes < b.peakMegabytes;
                            })->peakMegabytes;
        std::printf("%-30s %8.2f %8.2f %10.1f %9.2f\n", label, median.wallSeconds, median.cpuSeconds, peak,
                    10.0 / median.wallSeconds);
        ok = ok && median.wallSeconds < 10.0 && peak < 200.0;
    }
    getloadavg(load, 3);
    std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("goal (under 10 s wall, under 200 MB): %s\n", ok ? "met" : "missed");
    return ok ? 0 : 2;
}
