// Renders the companion's built-in media and icons at build time:
//
// Every form starts with --art FILE, the companion's SVG (data/companion/companion.svg).
//
//   restova-companion-render --art FILE --action water|mask|fruit|stretch --output DIR
//       DIR/<name>.mov (intro), DIR/<name>-idle.mov (seamless loop), DIR/<name>-end.png (the idle pose)
//   restova-companion-render --art FILE --tray-icon FILE.png
//   restova-companion-render --art FILE --application-icons HICOLOR_DIR
//       HICOLOR_DIR/<n>x<n>/apps/io.velmora.Restova.png and HICOLOR_DIR/scalable/apps/io.velmora.Restova.svg
//   restova-companion-render --art FILE --character-sheet FILE.png
//       the character sheet of docs/companion.md

#include "presentation/render/CompanionAnimation.h"
#include "presentation/render/CompanionIcons.h"
#include "presentation/render/CompanionSheet.h"
#include "presentation/render/MovieWriter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString iconName = QStringLiteral("io.velmora.Restova");

// Written under a temporary name and renamed, so a failed or interrupted run leaves no file that looks done.
QString writeAtomically(const QString &path, const std::function<QString(const QString &)> &write) {
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    if (QString error = write(partial); !error.isEmpty()) {
        QFile::remove(partial);
        return error;
    }
    QFile::remove(path);
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        return QStringLiteral("cannot rename %1 to %2").arg(partial, path);
    }
    return {};
}

QString writeMovie(const QString &path, const QString &name, Clip clip) {
    return writeAtomically(path, [&](const QString &partial) {
        MovieWriter writer;
        if (QString error = writer.open(partial, movieSize, movieFramesPerSecond); !error.isEmpty()) {
            return error;
        }
        QImage canvas(movieSize, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        const int frames = clipFrameCount(name, clip);
        for (int i = 0; i < frames; ++i) {
            paintAnimationFrame(canvas, animationFrame(name, clip, double(i) / movieFramesPerSecond));
            if (QString error = writer.write(canvas, stageRect); !error.isEmpty()) {
                return error;
            }
        }
        return writer.finish();
    });
}

QString writeImage(const QString &path, const QImage &image) {
    return writeAtomically(path, [&](const QString &partial) {
        return image.save(partial, "PNG") ? QString() : QStringLiteral("cannot write %1").arg(partial);
    });
}

QString renderAction(const QString &name, const QString &folder) {
    if (!isAnimatedAction(name)) {
        return QStringLiteral("no animation for \"%1\"; known: %2")
            .arg(name, animatedActions().join(QStringLiteral(", ")));
    }
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("cannot create %1").arg(folder);
    }
    const QString base = folder + QLatin1Char('/') + name;
    if (QString error = writeMovie(base + QStringLiteral(".mov"), name, Clip::intro); !error.isEmpty()) {
        return error;
    }
    if (QString error = writeMovie(base + QStringLiteral("-idle.mov"), name, Clip::idle); !error.isEmpty()) {
        return error;
    }
    QImage end(movieSize, QImage::Format_ARGB32_Premultiplied);
    end.fill(Qt::transparent);
    paintAnimationFrame(end, animationFrame(name, Clip::idle, 0));
    return writeImage(base + QStringLiteral("-end.png"), end);
}

QString renderApplicationIcons(const QString &hicolor) {
    for (const int size : applicationIconSizes) {
        const QString folder = hicolor + QStringLiteral("/%1x%1/apps").arg(size);
        if (!QDir().mkpath(folder)) {
            return QStringLiteral("cannot create %1").arg(folder);
        }
        if (QString error =
                writeImage(folder + QLatin1Char('/') + iconName + QStringLiteral(".png"), applicationIcon(size));
            !error.isEmpty()) {
            return error;
        }
    }
    const QString scalable = hicolor + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(scalable)) {
        return QStringLiteral("cannot create %1").arg(scalable);
    }
    return writeAtomically(scalable + QLatin1Char('/') + iconName + QStringLiteral(".svg"), [](const QString &partial) {
        QSaveFile file(partial);
        if (!file.open(QIODevice::WriteOnly) || file.write(applicationIconSvg()) < 0 || !file.commit()) {
            return QStringLiteral("cannot write %1").arg(partial);
        }
        return QString();
    });
}

int usage() {
    std::fprintf(stderr, "usage: restova-companion-render --art FILE.svg (--action NAME --output DIR | "
                         "--tray-icon FILE | --application-icons DIR | --character-sheet FILE)\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    // Images and paths only: no display, and fonts only for the character sheet's labels.
    const bool labels = argc > 3 && QByteArray(argv[3]) == "--character-sheet";
    if (labels) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::unique_ptr<QCoreApplication> app(labels ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv));
    QCoreApplication &application = *app;
    QStringList arguments = application.arguments().mid(1);
    if (arguments.size() < 2 || arguments[0] != QLatin1String("--art")) {
        return usage();
    }
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!loadCompanionArt(arguments[1], &error)) {
        std::fprintf(stderr, "restova-companion-render: %s\n", qPrintable(error));
        return 1;
    }
    arguments = arguments.mid(2);
    QString what;
    if (arguments.size() == 4 && arguments[0] == QLatin1String("--action") &&
        arguments[2] == QLatin1String("--output")) {
        what = arguments[1];
        error = renderAction(arguments[1], arguments[3]);
    } else if (arguments.size() == 2 && arguments[0] == QLatin1String("--tray-icon")) {
        what = QStringLiteral("tray icon");
        error = QDir().mkpath(QFileInfo(arguments[1]).absolutePath())
                    ? writeImage(arguments[1], trayIcon(trayIconSize))
                    : QStringLiteral("cannot create the folder of %1").arg(arguments[1]);
    } else if (arguments.size() == 2 && arguments[0] == QLatin1String("--character-sheet")) {
        what = QStringLiteral("character sheet");
        error = writeImage(arguments[1], companionCharacterSheet());
    } else if (arguments.size() == 2 && arguments[0] == QLatin1String("--application-icons")) {
        what = QStringLiteral("application icons");
        error = renderApplicationIcons(arguments[1]);
    } else {
        return usage();
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "restova-companion-render: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("rendered %s in %.1f s\n", qPrintable(what), double(timer.elapsed()) / 1000.0);
    return 0;
}
