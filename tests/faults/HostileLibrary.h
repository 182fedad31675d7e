#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

// Fills a library folder with entries that are not valid packages, of every kind a broken
// disk, an interrupted copy or a curious user leaves behind; returns how many it made.
inline int addGarbageEntries(const QString &library, int count) {
    QDir().mkpath(library);
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const QString name = library + QStringLiteral("/junk-%1").arg(i);
        const QString package = name + QStringLiteral(".buddyaction");
        const QByteArray packagePath = QFile::encodeName(package);
        bool ok = true;
        auto write = [&](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        switch (i % 10) {
        case 0: // an empty package folder
            ok = QDir().mkpath(package);
            break;
        case 1: // a file with the package extension
            write(package, QByteArray(64, char(i)));
            break;
        case 2: // a manifest that is not JSON
            ok = QDir().mkpath(package);
            write(package + QStringLiteral("/manifest.json"), QByteArray("{\"schemaVersion\": 2, \"actionID\": \x01\xff"));
            break;
        case 3: // a valid-looking manifest of another action, under the wrong name
            ok = QDir().mkpath(package);
            write(package + QStringLiteral("/manifest.json"),
                  "{\"schemaVersion\":2,\"actionID\":\"custom-" +
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() +
                      "\",\"introFile\":\"intro.mov\",\"width\":64,\"height\":48,"
                      "\"names\":{\"zh\":\"x\",\"en\":\"x\"},\"ending\":\"stay\"}");
            break;
        case 4: // a link to nowhere
            ok = ::symlink("/nonexistent/restova", packagePath.constData()) == 0;
            break;
        case 5: // a folder where the manifest should be
            ok = QDir().mkpath(package + QStringLiteral("/manifest.json"));
            break;
        case 6: // a manifest far too large to be read
            ok = QDir().mkpath(package);
            write(package + QStringLiteral("/manifest.json"), "[");
            ok = ok && QFile::resize(package + QStringLiteral("/manifest.json"), 8 << 20);
            break;
        case 7: // an interrupted install's staging folder
            ok = QDir().mkpath(library + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces));
            break;
        case 8: // a named pipe with the package extension, and one as a manifest
            ok = ::mkfifo(packagePath.constData(), 0644) == 0;
            ok = ok && QDir().mkpath(name + QStringLiteral("-pipe.buddyaction")) &&
                 ::mkfifo(QFile::encodeName(name + QStringLiteral("-pipe.buddyaction/manifest.json")).constData(),
                          0644) == 0;
            break;
        default: // a link to itself, and a stray file
            ok = ::symlink(packagePath.constData(), packagePath.constData()) == 0;
            write(name + QStringLiteral(".txt"), "not a package");
            break;
        }
        made += ok ? 1 : 0;
    }
    return made;
}
