// Code points of the icons only the home screen names (their SVGs are in the one icon table).
#pragma once

namespace HomeIcons {
inline constexpr char32_t home = 0xE80F;
inline constexpr char32_t calendar = 0xE8BF;
inline constexpr char32_t history = 0xE81C;
inline constexpr char32_t resume = 0xEE57;
inline constexpr char32_t tour = 0xE7B7;
inline constexpr char32_t sparkle = 0xED54;
}  // namespace HomeIcons
