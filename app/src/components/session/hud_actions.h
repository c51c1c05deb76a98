// The heads-up display's action table: what each of the twelve actions does. Hot keys, phone
// presses and the footer's buttons all run an action through this one table.
#pragma once

#include "hotkey_settings.h"

#include <QPointF>

#include <functional>
#include <map>

class HudSession;

using HudAction = std::function<void()>;
// Ordered by AppAction, which is the declaration order of the actions.
using HudActionTable = std::map<AppAction, HudAction>;

// How far one press of a move key nudges the pill, in logical pixels.
inline constexpr double kHudMoveStep = 24;

QPointF moveDelta(AppAction action);

// The table for one session; every entry calls back into it (the session outlives its table).
HudActionTable makeHudActions(HudSession& session);
