/*
 * Translates the history's enumerations to names and back. Four tables of value and name pairs
 * hold the mapping, and three templates search them from the front: value to name, name to value,
 * and a list of the values in a table. Both directions read the same table, so a name that is
 * written can be read back to the value it came from. The public functions only choose the table,
 * except the last, which decides which endings count as a break taken.
 */
#include "history/ReminderRecord.h"

#include <QList>

#include <array>
#include <utility>

namespace {

// A value without a row gives a null string at run time, not a compile error, so a new enumerator
// needs its row here too.
template <typename E, size_t N>
QString nameIn(const std::array<std::pair<E, const char *>, N> &table, E value) {
    for (const auto &[entry, name] : table) {
        if (entry == value) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

// The match is exact and case-sensitive: "later" is found, "Later" gives nullopt, as does an empty
// name.
template <typename E, size_t N>
std::optional<E> valueIn(const std::array<std::pair<E, const char *>, N> &table, const QString &name) {
    for (const auto &[entry, stored] : table) {
        if (name == QLatin1String(stored)) {
            return entry;
        }
    }
    return std::nullopt;
}

template <typename E, size_t N>
QList<E> valuesIn(const std::array<std::pair<E, const char *>, N> &table) {
    QList<E> values;
    for (const auto &entry : table) {
        values << entry.first;
    }
    return values;
}

// The row order is the order allEndings() returns. The size must match the rows: with 11 and ten
// rows, the last would be filled as closed with a null name, and closed would be listed twice.
constexpr std::array<std::pair<ReminderEnding, const char *>, 10> endings{{
    {ReminderEnding::closed, "closed"},
    {ReminderEnding::confirmed, "confirmed"},
    {ReminderEnding::endedByItself, "endedByItself"},
    {ReminderEnding::replaced, "replaced"},
    {ReminderEnding::later, "later"},
    {ReminderEnding::paused, "paused"},
    {ReminderEnding::hidden, "hidden"},
    {ReminderEnding::quit, "quit"},
    {ReminderEnding::interrupted, "interrupted"},
    {ReminderEnding::missed, "missed"},
}};

constexpr std::array<std::pair<ReminderSource, const char *>, 2> sources{{
    {ReminderSource::plan, "plan"},
    {ReminderSource::oneTime, "oneTime"},
}};

constexpr std::array<std::pair<MissReason, const char *>, 6> missReasons{{
    {MissReason::notRunning, "notRunning"},
    {MissReason::asleep, "asleep"},
    {MissReason::away, "away"},
    {MissReason::heldTooLong, "heldTooLong"},
    {MissReason::paused, "paused"},
    {MissReason::preview, "preview"},
}};

constexpr std::array<std::pair<HeldReason, const char *>, 2> heldReasons{{
    {HeldReason::busy, "busy"},
    {HeldReason::away, "away"},
}};

} // namespace

QString endingName(ReminderEnding ending) {
    return nameIn(endings, ending);
}

std::optional<ReminderEnding> endingFromName(const QString &name) {
    return valueIn(endings, name);
}

QString sourceName(ReminderSource source) {
    return nameIn(sources, source);
}

std::optional<ReminderSource> sourceFromName(const QString &name) {
    return valueIn(sources, name);
}

QString missReasonName(MissReason reason) {
    return nameIn(missReasons, reason);
}

std::optional<MissReason> missReasonFromName(const QString &name) {
    return valueIn(missReasons, name);
}

QString heldReasonName(HeldReason reason) {
    return nameIn(heldReasons, reason);
}

std::optional<HeldReason> heldReasonFromName(const QString &name) {
    return valueIn(heldReasons, name);
}

QList<ReminderEnding> allEndings() {
    return valuesIn(endings);
}

QList<MissReason> allMissReasons() {
    return valuesIn(missReasons);
}

// A reminder that ended by itself or was put off with later was shown, but does not count here.
bool isBreakTaken(ReminderEnding ending) {
    return ending == ReminderEnding::closed || ending == ReminderEnding::confirmed;
}
