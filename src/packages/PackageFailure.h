#pragma once

#include "packages/ActionPackageError.h"

#include <QString>

#include <optional>

// Why a package check or install failed: one of the package rules, or an error of the
// file system, the JSON decoder, the media loader or the rename, passed through with
// the platform's description.
class PackageFailure {
public:
    enum class Kind { package, fileSystem, decoding, media, renaming };

    explicit PackageFailure(ActionPackageError error, QString facts = {})
        : failureKind(Kind::package), packageError(error), factsText(std::move(facts)) {}
    static PackageFailure fileSystem(const QString &description) { return {Kind::fileSystem, description}; }
    static PackageFailure decoding(const QString &description) { return {Kind::decoding, description}; }
    static PackageFailure media(const QString &description) { return {Kind::media, description}; }
    static PackageFailure renaming(int errorNumber, const QString &description);

    Kind kind() const { return failureKind; }
    // The package rule that failed; nothing for a platform error.
    std::optional<ActionPackageError> error() const;
    int errorNumber() const { return renameErrno; }
    // What the user is shown: the package error's message or the platform's description.
    QString description() const;
    // What the check found, for a second line under a package error's message; may be empty.
    QString facts() const { return factsText; }

    // The same failure whatever facts it carries: two package errors are equal by their case.
    bool operator==(const PackageFailure &other) const {
        return failureKind == other.failureKind && packageError == other.packageError &&
               platformText == other.platformText && renameErrno == other.renameErrno;
    }

private:
    PackageFailure(Kind kind, QString text) : failureKind(kind), platformText(std::move(text)) {}

    Kind failureKind;
    ActionPackageError packageError = ActionPackageError::invalidManifest;
    QString platformText;
    int renameErrno = 0;
    QString factsText;
};
