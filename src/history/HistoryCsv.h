#pragma once

#include "history/ReminderRecord.h"

#include <QByteArray>
#include <QString>

class HistoryStore;

// RFC 4180: CRLF line ends, a field quoted when it holds a comma, a quote or a line break.
QByteArray csvField(const QString &text);
QByteArray csvHeader();
QByteArray csvRow(const ReminderRecord &record);
// "2027-01-04T13:00:00Z".
QString isoInstant(Instant instant);

// Writes the whole history to path as UTF-8 CSV through an atomic replace ("-" is standard output);
// the error text says what failed, for the user.
bool exportHistory(HistoryStore &store, const QString &path, QString *errorText);
