// Code points of the icons only the heads-up display names (their SVGs are in the one icon table).
#pragma once

namespace HudIcons {
inline constexpr char32_t swapUser = 0xE8AB;
inline constexpr char32_t bulletList = 0xE8FD;
inline constexpr char32_t alignLeft = 0xE8E4;
inline constexpr char32_t arrowUp = 0xE74A;
inline constexpr char32_t requirements = 0xE8CB;
inline constexpr char32_t architect = 0xE9D9;
}  // namespace HudIcons
