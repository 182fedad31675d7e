#include "catalogue/Localization.h"
#include "packages/ActionLibrary.h"
#include "packages/ActionPackage.h"
#include "packages/PackageInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int usageExit = 2;
constexpr int firstPackageExit = 10;
constexpr int otherFailureExit = 20;

void printLine(std::FILE *stream, const QString &text) {
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
}

int usage(const QString &helpKey) {
    printLine(stderr, localizedText(helpKey));
    return usageExit;
}

int exitCode(const PackageFailure &failure) {
    if (const auto error = failure.error()) {
        return firstPackageExit + static_cast<int>(*error);
    }
    return otherFailureExit;
}

int reportFailure(const PackageFailure &failure) {
    printLine(stderr, failure.description());
    if (!failure.facts().isEmpty()) {
        printLine(stderr, failure.facts());
    }
    return exitCode(failure);
}

double rounded(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

QString endingText(const ActionPackageManifest &manifest) {
    return manifest.ending ? rawValue(*manifest.ending) : QStringLiteral("-");
}

// The ending as the reader's language names it; list keeps the raw value for scripts.
QString localizedEnding(const ActionPackageManifest &manifest) {
    if (!manifest.ending) {
        return localizedText(QStringLiteral("pack.ending.none"));
    }
    return localizedText(QStringLiteral("pack.ending.") + rawValue(*manifest.ending));
}

int check(const QString &directory) {
    // The same order as an import: the extension, the manifest, then the videos.
    const QString cleaned = QDir::cleanPath(directory);
    if (const auto misnamed = checkPackageFolderName(cleaned)) {
        return reportFailure(*misnamed);
    }
    const auto manifest = readManifest(cleaned);
    if (!manifest) {
        return reportFailure(manifest.error());
    }
    const auto media = validateMedia(cleaned, manifest.value());
    if (!media) {
        return reportFailure(media.error());
    }
    QVariantList arguments{manifest->actionID.rawValue(),
                           manifest->schemaVersion,
                           localizedEnding(manifest.value()),
                           manifest->width,
                           manifest->height,
                           rounded(media->introSeconds)};
    if (media->idleSeconds) {
        arguments << rounded(*media->idleSeconds);
        printLine(stdout, localizedText(QStringLiteral("pack.checked.idle"), arguments));
    } else {
        printLine(stdout, localizedText(QStringLiteral("pack.checked"), arguments));
    }
    if (const QString note = aspectNote(manifest->width, manifest->height); !note.isEmpty()) {
        printLine(stdout, note);
    }
    return 0;
}

int install(const QString &directory) {
    const auto installed = installPackage(directory, libraryFolder());
    if (!installed) {
        return reportFailure(installed.error());
    }
    printLine(stdout, installed->rawValue());
    return 0;
}

int list() {
    const ManifestTable manifests = installedManifests(libraryFolder());
    QList<ActionID> order;
    for (const ActionID &action : builtInActions()) {
        if (manifests.contains(action)) {
            order << action;
        }
    }
    order << orderedModes(manifests).mid(builtInActions().size());
    for (const ActionID &action : order) {
        const ActionPackageManifest &manifest = manifests[action];
        printLine(stdout, QStringLiteral("%1\t%2\t%3\t%4")
                              .arg(action.rawValue(), actionTitle(action, manifests),
                                   QString::number(manifest.schemaVersion), endingText(manifest)));
    }
    return 0;
}

bool asksForHelp(const QStringList &arguments) {
    return arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Restova"));
    installTranslations();
    // Hostile videos make FFmpeg talk; the user gets one line from us instead.
    av_log_set_level(AV_LOG_QUIET);

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        return usage(QStringLiteral("pack.help"));
    }
    const QString &command = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (command == QLatin1String("--version")) {
        printLine(stdout, QStringLiteral("restova-pack ") + QStringLiteral(RESTOVA_VERSION));
        return 0;
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        printLine(stdout, localizedText(QStringLiteral("pack.help")));
        return 0;
    }
    if (command == QLatin1String("check") || command == QLatin1String("install")) {
        const QString helpKey = QStringLiteral("pack.help.") + command;
        if (asksForHelp(rest)) {
            printLine(stdout, localizedText(helpKey));
            return 0;
        }
        if (rest.size() != 1) {
            return usage(helpKey);
        }
        return command == QLatin1String("check") ? check(rest.first()) : install(rest.first());
    }
    if (command == QLatin1String("list")) {
        if (asksForHelp(rest)) {
            printLine(stdout, localizedText(QStringLiteral("pack.help.list")));
            return 0;
        }
        if (!rest.isEmpty()) {
            return usage(QStringLiteral("pack.help.list"));
        }
        return list();
    }
    return usage(QStringLiteral("pack.help"));
}
