// Code points of the icons only the history views name (their SVGs are in the one icon table).
#pragma once

namespace HistoryIcons {
inline constexpr char32_t back = 0xE72B;
inline constexpr char32_t download = 0xE896;
inline constexpr char32_t more = 0xE712;
inline constexpr char32_t flag = 0xE7C1;
inline constexpr char32_t copy = 0xE8C8;
inline constexpr char32_t documentText = 0xF585;
inline constexpr char32_t documentPdf = 0xEA90;
}  // namespace HistoryIcons
