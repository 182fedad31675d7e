#include "packages/tool/NewCommand.h"

#include "catalogue/Localization.h"
#include "packages/authoring/PackageAuthoring.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int usageExit = 2;
constexpr int firstPackageExit = 10;
constexpr int otherFailureExit = 20;

void printLine(std::FILE *stream, const QString &text) {
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
}

QString text(const char *key, const QVariantList &arguments = {}) {
    return localizedText(QString::fromLatin1(key), arguments);
}

int usageError(const QString &message) {
    printLine(stderr, message);
    printLine(stderr, text("pack.new.seeHelp"));
    return usageExit;
}

int exitCode(const AuthoringFailure &failure) {
    switch (failure.error) {
    case AuthoringError::missingName:
    case AuthoringError::invalidName:
    case AuthoringError::invalidOutput:
        return usageExit;
    case AuthoringError::noAlpha:
        return firstPackageExit + int(ActionPackageError::opaqueVideo);
    case AuthoringError::tooLong:
        return firstPackageExit + int(ActionPackageError::invalidDuration);
    case AuthoringError::checkFailed:
        if (const auto error = failure.check ? failure.check->error() : std::nullopt) {
            return firstPackageExit + int(*error);
        }
        return otherFailureExit;
    case AuthoringError::outputExists:
    case AuthoringError::unreadableInput:
    case AuthoringError::notAnimation:
    case AuthoringError::nothingVisible:
    case AuthoringError::writeFailed:
        break;
    }
    return otherFailureExit;
}

QString describe(const AuthoringFailure &failure) {
    QString detail = failure.detail.isEmpty() ? QStringLiteral("-") : failure.detail;
    switch (failure.error) {
    case AuthoringError::missingName:
        return text("pack.new.missingName");
    case AuthoringError::invalidName:
        return text("pack.new.invalidName", {failure.subject});
    case AuthoringError::invalidOutput:
        return text("pack.new.output", {failure.subject});
    case AuthoringError::outputExists:
        return text("pack.new.exists", {failure.subject});
    case AuthoringError::unreadableInput:
        return text("pack.new.unreadable", {failure.subject, detail});
    case AuthoringError::notAnimation:
        return text("pack.new.notAnimation", {failure.subject});
    case AuthoringError::noAlpha:
        return text("pack.new.opaque", {failure.subject});
    case AuthoringError::nothingVisible:
        return text("pack.new.empty", {failure.subject});
    case AuthoringError::tooLong:
        return text("pack.new.long", {failure.subject});
    case AuthoringError::writeFailed:
        return text("pack.new.write", {failure.subject, detail});
    case AuthoringError::checkFailed:
        return text("pack.new.check", {failure.check ? failure.check->description() : detail});
    }
    return detail;
}

// Frames done on one line that rewrites itself; only a terminal sees it.
class TerminalProgress {
public:
    TerminalProgress() : enabled(::isatty(STDERR_FILENO) == 1) {}
    ~TerminalProgress() { end(); }

    void show(const QString &step, int done, int total) {
        if (!enabled) {
            return;
        }
        if (step != currentStep) {
            end();
            currentStep = step;
        }
        // A redraw every few frames is plenty for the eye.
        if (done % 5 != 0 && done != total) {
            return;
        }
        const QString line =
            total > 0 ? text("pack.new.progress", {step, done, total}) : text("pack.new.progress.open", {step, done});
        std::fprintf(stderr, "\r%s", line.toLocal8Bit().constData());
        std::fflush(stderr);
        open = true;
    }
    void end() {
        if (open) {
            std::fputc('\n', stderr);
            open = false;
        }
    }

private:
    bool enabled;
    bool open = false;
    QString currentStep;
};

std::optional<QSize> parseSize(const QString &value) {
    const auto match = QRegularExpression(QStringLiteral("^(\\d{1,5})[x×](\\d{1,5})$")).match(value);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    if (size.width() < 16 || size.height() < 16 || size.width() > 4096 || size.height() > 4096) {
        return std::nullopt;
    }
    return size;
}

std::optional<double> parseNumber(const QString &value, double above, double atMost) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || number <= above || number > atMost) {
        return std::nullopt;
    }
    return number;
}

} // namespace

int newCommand(const QStringList &arguments) {
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        printLine(stdout, text("pack.help.new"));
        return 0;
    }
    AuthoringOptions options;
    std::optional<QString> nameEn;
    std::optional<QString> nameZh;
    std::optional<QString> ending;
    bool introGiven = false;
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const auto flag = [&](const char *name) { return argument == QLatin1String(name); };
        if (flag("--trim")) {
            options.trim = true;
            continue;
        }
        if (flag("--force")) {
            options.force = true;
            continue;
        }
        if (!argument.startsWith(QLatin1String("--"))) {
            positional << argument;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            return usageError(text("pack.new.needsValue", {argument}));
        }
        const QString &value = arguments[++i];
        const auto invalid = [&] { return usageError(text("pack.new.badValue", {argument, value})); };
        if (flag("--intro")) {
            options.intro = value;
            introGiven = true;
        } else if (flag("--idle")) {
            options.idle = value;
        } else if (flag("--end")) {
            options.endFromLastFrame = value == QLatin1String("last");
            options.endFrame = options.endFromLastFrame ? std::nullopt : std::optional<QString>(value);
        } else if (flag("--name-en")) {
            nameEn = value;
        } else if (flag("--name-zh")) {
            nameZh = value;
        } else if (flag("--ending")) {
            if (!actionEndingFromRaw(value)) {
                return invalid();
            }
            ending = value;
            options.ending = *actionEndingFromRaw(value);
        } else if (flag("--action")) {
            const auto action = ActionID::fromRawValue(value);
            if (!action || action->isCustom()) {
                return invalid();
            }
            options.replaces = action;
        } else if (flag("--place")) {
            const auto place = characterPlaceFromRaw(value);
            if (!place) {
                return invalid();
            }
            options.place = *place;
        } else if (flag("--height")) {
            const auto share = parseNumber(value, 0, 0.75);
            if (!share) {
                return invalid();
            }
            options.heightShare = *share;
        } else if (flag("--size")) {
            const auto size = parseSize(value);
            if (!size) {
                return invalid();
            }
            options.size = *size;
        } else if (flag("--fps")) {
            const auto rate = parseNumber(value, 0, 120);
            if (!rate) {
                return invalid();
            }
            options.framesPerSecond = *rate;
        } else {
            return usageError(text("pack.new.unknown", {argument}));
        }
    }
    if (positional.size() != 1) {
        return usageError(text("pack.new.oneOutput"));
    }
    if (!introGiven) {
        return usageError(text("pack.new.needsIntro"));
    }
    options.output = positional.first();
    if (options.replaces) {
        // A built-in action keeps its own title and ending: its package carries neither.
        if (nameEn || nameZh || ending) {
            return usageError(text("pack.new.builtInExtras"));
        }
    } else if (nameEn && nameZh) {
        options.names = ActionNames{*nameZh, *nameEn};
    }

    TerminalProgress progress;
    const auto made = authorPackage(
        options, [&progress](const QString &step, int done, int total) { progress.show(step, done, total); });
    progress.end();
    if (!made) {
        printLine(stderr, describe(made.error()));
        const int code = exitCode(made.error());
        if (code == usageExit) {
            printLine(stderr, text("pack.new.seeHelp"));
        }
        return code;
    }
    if (made->shrunkToFit) {
        printLine(stderr, text("pack.new.shrunk"));
    }
    const QRect &place = made->placement;
    QVariantList summary{options.output, made->action.rawValue(), std::round(made->introSeconds * 1000) / 1000,
                         place.width(),  place.height(),          place.x(),
                         place.y()};
    if (made->idleSeconds) {
        summary.insert(3, std::round(*made->idleSeconds * 1000) / 1000);
        printLine(stdout, text("pack.new.made.idle", summary));
    } else {
        printLine(stdout, text("pack.new.made", summary));
    }
    return 0;
}
