/*
 * Four built-in actions plus two custom ones with fixed UUIDs, so a case that compares the custom
 * pair gives the same result on every run.
 */
#pragma once

#include "catalogue/ActionID.h"

#include <QUuid>

// The actions the scheduler's tests plan and show.
inline const ActionID water = ActionID::water();
inline const ActionID eyeMask = ActionID::eyeMask();
inline const ActionID fruit = ActionID::fruit();
inline const ActionID stretch = ActionID::stretch();
inline const ActionID customA = ActionID::custom(QUuid(QStringLiteral("{0000000a-0000-4000-8000-000000000000}")));
inline const ActionID customB = ActionID::custom(QUuid(QStringLiteral("{0000000b-0000-4000-8000-000000000000}")));
