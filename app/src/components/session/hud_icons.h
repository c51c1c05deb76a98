// Code points of the icons only the heads-up display names (their SVGs are in the one icon table).
#pragma once

#include "fonts_icons.h"

namespace HudIcons {
inline constexpr char32_t swapUser = 0xE8AB;
inline constexpr char32_t bulletList = Icons::bulletList;
inline constexpr char32_t alignLeft = Icons::alignLeft;
inline constexpr char32_t arrowUp = 0xE74A;
inline constexpr char32_t requirements = 0xE8CB;
inline constexpr char32_t architect = 0xE9D9;
}  // namespace HudIcons
