/*
 * Maps each action of the heads-up display to a call on its session. Work that takes time is
 * started as a spawned task, so the action returns without waiting for it; toggles and moves run
 * directly. The entries hold a reference to the session.
 */
#include "components/session/hud_actions.h"

#include "components/session/hud_session.h"

#include <engine/task.h>

QPointF moveDelta(AppAction action) {
  switch (action) {
    case AppAction::moveWindowUp:
      return {0, -kHudMoveStep};
    case AppAction::moveWindowDown:
      return {0, kHudMoveStep};
    case AppAction::moveWindowLeft:
      return {-kHudMoveStep, 0};
    case AppAction::moveWindowRight:
      return {kHudMoveStep, 0};
    default:
      return {};
  }
}

HudActionTable makeHudActions(HudSession& s) {
  // The inner function copies the mode, because the parameter is gone by the time the action runs.
  auto request = [&s](ResponseMode mode) { return [&s, mode] { engine::spawn(s.executeRequest(mode), "answer"); }; };
  HudActionTable table;
  table[AppAction::togglePill] = [&s] { s.toggleCompact(); };
  table[AppAction::endSession] = [&s] { engine::spawn(s.saveSessionAndExit(), "end session"); };
  table[AppAction::answer] = request(ResponseMode::answer);
  table[AppAction::attachScreenshot] = [&s] { engine::spawn(s.captureScreenshot(), "screenshot"); };
  table[AppAction::requirements] = request(ResponseMode::requirements);
  table[AppAction::clarify] = request(ResponseMode::clarify);
  table[AppAction::architect] = request(ResponseMode::architect);
  table[AppAction::toggleDiagram] = [&s] { s.toggleDiagram(); };
  for (AppAction move :
       {AppAction::moveWindowUp, AppAction::moveWindowDown, AppAction::moveWindowLeft, AppAction::moveWindowRight})
    table[move] = [&s, move] { s.handleDrag(moveDelta(move)); };
  return table;
}
