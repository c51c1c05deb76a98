// The colours of highlighted code: one per highlight.js scope class, over a dark code block, and
// the base colour of text no scope claims.
#pragma once

#include <QColor>
#include <QRgb>

#include <array>

namespace code_style {

struct ScopeColor {
  const char* scope;
  QRgb color;
};

inline const QColor kBase{0xE4, 0xE4, 0xE7};

inline constexpr std::array<ScopeColor, 23> kScopeColors{{
    {"comment", 0x6A737D},
    {"quote", 0x6A737D},
    {"keyword", 0xC792EA},
    {"selector-tag", 0xC792EA},
    {"literal", 0xF78C6C},
    {"number", 0xF78C6C},
    {"symbol", 0xF78C6C},
    {"bullet", 0xF78C6C},
    {"string", 0xC3E88D},
    {"doctag", 0xC3E88D},
    {"title", 0x82AAFF},
    {"section", 0x82AAFF},
    {"selector-id", 0x82AAFF},
    {"type", 0x82AAFF},
    {"name", 0x82AAFF},
    {"link", 0x82AAFF},
    {"built_in", 0x89DDFF},
    {"builtin-name", 0x89DDFF},
    {"meta", 0x89DDFF},
    {"attr", 0xFFCB6B},
    {"variable", 0xFFCB6B},
    {"template-variable", 0xFFCB6B},
    {"", 0},  // sentinel, never matched
}};

}  // namespace code_style
