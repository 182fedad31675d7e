#include "packages/authoring/AnimationReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

namespace {
QString inputPath;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    av_log_set_level(AV_LOG_QUIET);
    inputPath = QDir::tempPath() + QStringLiteral("/restova-fuzz-authoring-%1").arg(QCoreApplication::applicationPid());
    return 0;
}

// An author's animation as restova-pack new reads it: both passes, a few frames each, on arbitrary bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QFile file(inputPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 0;
    }
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    ReadFailure failure;
    auto reader = AnimationReader::open(inputPath, 30, &failure);
    if (!reader) {
        return 0;
    }
    const QSize picture = reader->size();
    for (int i = 0; i < 8 && reader->nextAlpha(&failure); ++i) {
    }
    reader = AnimationReader::open(inputPath, 30, &failure);
    if (!reader) {
        return 0;
    }
    // An odd box, so chroma alignment is exercised.
    const QRect box(picture.width() / 3 | 1, picture.height() / 3 | 1, std::max(1, picture.width() / 2),
                    std::max(1, picture.height() / 2));
    const QRect inside = box & QRect(QPoint(0, 0), picture);
    for (int i = 0; i < 8 && !inside.isEmpty() && reader->nextCut(inside, &failure); ++i) {
    }
    return 0;
}
