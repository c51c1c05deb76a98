// Text measurement matching how the diagram painters lay text out (the "Geist" face the
// UI program embeds), without a font database, so that layout works in any thread or process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core::diagram {

enum class FontWeight { medium, semibold, bold };

// Advance width of one line of UTF-8 text at the given pixel size.
double textWidth(std::string_view text, double size, FontWeight weight);

// Greedy word wrap to lines no wider than maxWidth (a word longer than the width gets a line of
// its own); explicit '\n' breaks are kept.
std::vector<std::string> wrapText(std::string_view text, double size, FontWeight weight, double maxWidth);

// Height of n lines at the painters' line height of 1.2.
inline double textHeight(int lines, double size) { return lines * size * 1.2; }

// Decodes one code point at text[i] and advances i; malformed bytes decode as U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& i);

}  // namespace core::diagram
