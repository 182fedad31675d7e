/*
 * Turns reminder records into CSV bytes and writes a whole history to a file or to standard
 * output. exportHistory writes the header, then lets the store feed it records one by one; csvRow
 * formats each, and the rows are collected into chunks before they reach the device. A file takes
 * its place under the given name only after every write and the read of the store have succeeded.
 */
#include "history/HistoryCsv.h"

#include "catalogue/Localization.h"
#include "history/HistoryStore.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace {

QByteArray joinedRow(const QStringList &fields) {
    QByteArray row;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            row += ',';
        }
        row += csvField(fields.at(i));
    }
    row += "\r\n";
    return row;
}

QString optionalInstant(const std::optional<Instant> &instant) {
    return instant ? isoInstant(*instant) : QString();
}

} // namespace

QByteArray csvField(const QString &text) {
    QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r')) {
        return utf8;
    }
    // Inner quotes are doubled before the outer pair is added, or the outer ones would be doubled
    // too. A title of 5" screen becomes "5"" screen".
    utf8.replace("\"", "\"\"");
    return '"' + utf8 + '"';
}

QByteArray csvHeader() {
    return joinedRow({QStringLiteral("id"), QStringLiteral("action"), QStringLiteral("title"), QStringLiteral("source"),
                      QStringLiteral("due"), QStringLiteral("shown"), QStringLiteral("heldSeconds"),
                      QStringLiteral("heldReason"), QStringLiteral("ended"), QStringLiteral("ending"),
                      QStringLiteral("missedReason")});
}

// Fractions of a second are cut off downwards, so 12.9 seconds past the minute is written as 12.
QString isoInstant(Instant instant) {
    return dateTimeFromInstant(std::floor(instant)).toString(Qt::ISODate);
}

// The eleven fields must stay in the order of csvHeader. Values that do not apply become empty
// fields rather than being dropped, which keeps later columns in place; heldSeconds is empty
// without a reason, so it cannot be mistaken for a hold of 0 seconds.
QByteArray csvRow(const ReminderRecord &record) {
    return joinedRow({record.key.toString(QUuid::WithoutBraces), record.action.rawValue(), record.title,
                      sourceName(record.source), isoInstant(record.dueAt), optionalInstant(record.shownAt),
                      record.heldReason ? QString::number(qint64(std::llround(record.heldSeconds))) : QString(),
                      record.heldReason ? heldReasonName(*record.heldReason) : QString(),
                      optionalInstant(record.endedAt), record.ending ? endingName(*record.ending) : QString(),
                      record.missReason ? missReasonName(*record.missReason) : QString()});
}

bool exportHistory(HistoryStore &store, const QString &path, QString *errorText) {
    const auto fail = [errorText](const QString &text) {
        if (errorText) {
            *errorText = text;
        }
        return false;
    };
    QSaveFile file(path);
    QFile out;
    QIODevice *device = &file;
    if (path == QLatin1String("-")) {
        if (!out.open(stdout, QIODevice::WriteOnly)) {
            return fail(out.errorString());
        }
        device = &out;
    } else if (!file.open(QIODevice::WriteOnly)) {
        return fail(path + QStringLiteral(": ") + file.errorString());
    }
    bool written = device->write(csvHeader()) >= 0;
    QByteArray chunk;
    const bool read = store.visitAll([&](const ReminderRecord &record) {
        chunk += csvRow(record);
        // Keeps memory bounded for a long history: a chunk is written once it passes 64 KiB, and
        // what remains goes out after the visit. Once a write fails, the && skips all later ones.
        if (chunk.size() > 65536) {
            written = written && device->write(chunk) == chunk.size();
            chunk.clear();
        }
        return written;
    });
    written = written && device->write(chunk) == chunk.size();
    // Checked before the read result, because the visitor answers false after a failed write and
    // the user should then see the device's error.
    if (!written) {
        file.cancelWriting();
        return fail(path + QStringLiteral(": ") + device->errorString());
    }
    if (!read) {
        file.cancelWriting();
        return fail(localizedText(QStringLiteral("history.unreadable")));
    }
    // Until commit the target keeps its old content. Standard output has no such step: rows
    // already sent there stay sent, even if the export fails later.
    if (device == &file && !file.commit()) {
        return fail(path + QStringLiteral(": ") + file.errorString());
    }
    return true;
}
