#pragma once

#include "catalogue/ActionID.h"
#include "platform/Clock.h"

#include <QString>
#include <QUuid>

#include <optional>

// How a reminder left the screen. The stored and exported names are fixed English words.
enum class ReminderEnding { closed, confirmed, endedByItself, replaced, later, paused, hidden, quit, interrupted, missed };

// How the reminder came.
enum class ReminderSource { plan, oneTime };

// Why a reminder that fell due was never shown.
enum class MissReason { notRunning, asleep, away, heldTooLong, paused, preview };

// What held a reminder back before it was shown.
enum class HeldReason { busy, away };

// One reminder, from due to its ending; previews are not reminders.
struct ReminderRecord {
    QUuid key;
    ActionID action = ActionID::water();
    // The title when it was recorded, so an action removed since still reads as it did.
    QString title;
    ReminderSource source = ReminderSource::plan;
    Instant dueAt = 0;
    std::optional<Instant> shownAt;
    double heldSeconds = 0;
    std::optional<HeldReason> heldReason;
    std::optional<Instant> endedAt;
    // None while it is on screen.
    std::optional<ReminderEnding> ending;
    std::optional<MissReason> missReason;
    bool operator==(const ReminderRecord &) const = default;
};

QString endingName(ReminderEnding ending);
std::optional<ReminderEnding> endingFromName(const QString &name);
QString sourceName(ReminderSource source);
std::optional<ReminderSource> sourceFromName(const QString &name);
QString missReasonName(MissReason reason);
std::optional<MissReason> missReasonFromName(const QString &name);
QString heldReasonName(HeldReason reason);
std::optional<HeldReason> heldReasonFromName(const QString &name);

// Every ending, in the order of the enumeration.
QList<ReminderEnding> allEndings();
QList<MissReason> allMissReasons();

// The user took the break: closed from the menu or confirmed on the card.
bool isBreakTaken(ReminderEnding ending);
