#pragma once

#include "catalogue/ActionID.h"
#include "packages/ActionPackageManifest.h"
#include "packages/authoring/CharacterPlacement.h"
#include "packages/PackageFailure.h"
#include "platform/Result.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// What `restova-pack new` is asked to make.
struct AuthoringOptions {
    QString output; // the package folder to create, ending in ".buddyaction"
    QString intro;  // an animation file or a folder of PNG frames
    std::optional<QString> idle;
    std::optional<QString> endFrame; // a PNG
    bool endFromLastFrame = false;   // end.png is the last frame of the idle (else the intro) video
    std::optional<ActionNames> names;
    ActionEnding ending = ActionEnding::stay;
    std::optional<ActionID> replaces; // a built-in action: a schema-1 package of its media
    CharacterPlace place = CharacterPlace::lowerRight;
    double heightShare = 0.25;
    QSize size{1920, 1080};
    double framesPerSecond = 30; // pace of a PNG folder
    bool trim = false;           // cut inputs longer than the longest video to it
    bool force = false;          // replace an existing output
};

// Why making a package failed.
enum class AuthoringError {
    missingName,     // a custom action needs both names
    invalidName,     // a name breaks the manifest's name rules
    invalidOutput,   // the output does not end in ".buddyaction"
    outputExists,    // and --force was not given
    unreadableInput, // not a file or folder we can decode
    notAnimation,    // no pictures in it
    noAlpha,         // no transparent pixel anywhere
    nothingVisible,  // every pixel of every frame is transparent
    tooLong,         // longer than a package video may be, without trim
    writeFailed,     // the disk refused the package (full, read-only)
    checkFailed,     // the written package failed the package checks
};

struct AuthoringFailure {
    AuthoringError error = AuthoringError::unreadableInput;
    QString subject; // the input or output concerned
    QString detail;  // the platform's own words, when there are any
    std::optional<PackageFailure> check;
};

struct AuthoredPackage {
    ActionID action = ActionID::water();
    QRect placement; // where the character stands in the frame
    bool shrunkToFit = false;
    double introSeconds = 0;
    std::optional<double> idleSeconds;
};

// Reports long work: which file, frames done, frames in all (0 when not known yet).
using AuthoringProgress = std::function<void(const QString &step, int done, int total)>;

inline constexpr int authoredFramesPerSecond = 30;

// Converts the inputs into a complete package in a staging folder beside the output, runs the package
// checks on it and renames it into place; nothing is left behind when it fails.
Result<AuthoredPackage, AuthoringFailure> authorPackage(const AuthoringOptions &options,
                                                        const AuthoringProgress &progress = {});

// The manifest text, keys in their documented order.
QByteArray manifestText(const ActionPackageManifest &manifest);
