#pragma once

#include <QString>

// The file to decode for source: its QuickTime Animation copy when a valid one matches this version of source,
// else source itself. Remembers its answer while the source file stays the same.
QString playedFileFor(const QString &source);
