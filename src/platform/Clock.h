#pragma once

#include <QDateTime>
#include <QTimeZone>

// Seconds since 2001-01-01 00:00:00 UTC, with fractions.
using Instant = double;

inline constexpr double unixSecondsAtReferenceDate = 978307200.0;

inline Instant instantFromDateTime(const QDateTime &dateTime) {
    return double(dateTime.toMSecsSinceEpoch()) / 1000.0 - unixSecondsAtReferenceDate;
}

inline QDateTime dateTimeFromInstant(Instant instant) {
    const double ms = (instant + unixSecondsAtReferenceDate) * 1000.0;
    // Qt 6.5 brought QTimeZone::UTC and 6.8 deprecates the Qt::TimeSpec overload.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime::fromMSecsSinceEpoch(qint64(ms < 0 ? ms - 0.5 : ms + 0.5), QTimeZone::UTC);
#else
    return QDateTime::fromMSecsSinceEpoch(qint64(ms < 0 ? ms - 0.5 : ms + 0.5), Qt::UTC);
#endif
}

// The source of "now"; injected so tests can drive simulated time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};
