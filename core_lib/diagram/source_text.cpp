/*
 * Cuts a diagram's source into trimmed, numbered lines and turns raw label text into the text to
 * paint. Label cleaning is a single pass from left to right: at each position an entity or tag is
 * consumed if one is recognised, otherwise the character is handled on its own, and tidyLines()
 * then settles the white space. The helpers of that pass share a contract: on success they advance
 * the index past what they read, and on false they leave both index and output untouched.
 */
#include "diagram/mermaid.h"
#include "diagram/parsed_diagram.h"
#include "diagram/text_metrics.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace core::diagram {
namespace {

// `word` must be lower case, as only the characters of `s` are folded. A word that would run past
// the end is no match.
bool iequalsAt(std::string_view s, std::size_t i, std::string_view word) {
  if (i + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(s[i + k])) != word[k]) return false;
  return true;
}

void appendUtf8(std::string& out, char32_t c) {
  // Zero, surrogates and values above U+10FFFF become the replacement character, so what is
  // appended is always valid UTF-8.
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4 + 6 + 6 bits: U+20AC gives E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Entities both in HTML form (&amp;) and in Mermaid's own form (#amp;, #35;).
bool decodeEntity(std::string_view s, std::size_t& i, std::string& out) {
  if (s[i] != '&' && s[i] != '#') return false;
  const std::size_t semi = s.find(';', i + 1);
  // The distance limit keeps an ordinary '&' or '#' from pairing with a semicolon much further on
  // in the text.
  if (semi == std::string_view::npos || semi - i > 10) return false;
  std::string_view name = s.substr(i + 1, semi - i - 1);
  // "&#35;" loses its second mark here and then reads like "#35;"; both give '#'.
  if (!name.empty() && name[0] == '#' && s[i] == '&') name.remove_prefix(1);
  static const std::pair<std::string_view, std::string_view> kNamed[] = {{"amp", "&"},   {"lt", "<"},   {"gt", ">"},
                                                                         {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  for (const auto& [n, v] : kNamed) {
    if (name == n) {
      out += v;
      i = semi + 1;
      return true;
    }
  }
  // Seven characters allow at most 9999999 in decimal or xFFFFFF in hex, so the sum below cannot
  // overflow 32 bits. Values beyond Unicode are left to appendUtf8().
  if (name.empty() || name.size() > 7) return false;
  char32_t c = 0;
  if (name[0] == 'x' || name[0] == 'X') {
    if (name.size() == 1) return false;
    for (char ch : name.substr(1)) {
      if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
      c = c * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                                                                                      : (std::tolower(ch) - 'a' + 10));
    }
  } else {
    for (char ch : name) {
      if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
      c = c * 10 + static_cast<char32_t>(ch - '0');
    }
  }
  appendUtf8(out, c);
  i = semi + 1;
  return true;
}

// Simple inline markup that the painters cannot show; dropped, keeping its text.
bool skipTag(std::string_view s, std::size_t& i, std::string& out) {
  if (s[i] != '<') return false;
  if (iequalsAt(s, i, "<br")) {
    // Accepts <br>, <br/> and <br />. Anything else that begins with "<br" is refused and stays in
    // the label as text.
    std::size_t j = i + 3;
    while (j < s.size() && (s[j] == ' ' || s[j] == '/')) ++j;
    if (j < s.size() && s[j] == '>') {
      out += '\n';
      i = j + 1;
      return true;
    }
    return false;
  }
  static constexpr std::string_view kTags[] = {"b",   "i",   "u",    "em",   "strong", "small",
                                               "sub", "sup", "code", "span", "p"};
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '/') ++j;
  for (auto tag : kTags) {
    if (!iequalsAt(s, j, tag)) continue;
    std::size_t k = j + tag.size();
    // The name must end right here, so "<bold>" is not taken for "<b>". Only span may carry
    // attributes, which are skipped up to the next '>'.
    if (k < s.size() && (s[k] == '>' || (s[k] == ' ' && tag == "span"))) {
      const std::size_t close = s.find('>', k);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      return true;
    }
  }
  return false;
}

// Trims each line and shrinks runs of spaces and tabs to one space. Blank lines at the start and
// end go, those in between stay: "\n a  b\n\nc\n" becomes "a b\n\nc".
std::string tidyLines(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  // The bound is inclusive so that the piece after a final newline, or an empty text, is still
  // visited once; start then passes the size and the loop ends.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string_view line = trim(std::string_view(text).substr(start, nl - start));
    if (!out.empty() || !line.empty()) {
      if (start > 0 && !out.empty()) out += '\n';
      bool space = false;
      for (char c : line) {
        if (c == ' ' || c == '\t') {
          space = true;
          continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
      }
    }
    start = nl + 1;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

// Returns a view into the same characters, so the caller's string must outlive the result.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool startsWithWord(std::string_view s, std::string_view word) {
  if (s.size() < word.size() || s.substr(0, word.size()) != word) return false;
  return s.size() == word.size() || std::isspace(static_cast<unsigned char>(s[word.size()]));
}

// The lines are views into `source`, which must stay alive as long as they are used. Skipped lines
// are counted too, so the numbers in error messages match the source as written.
std::vector<SourceLine> splitLines(std::string_view source) {
  std::vector<SourceLine> lines;
  int number = 0;
  bool frontMatter = false;
  bool sawContent = false;
  std::size_t start = 0;
  while (start <= source.size()) {
    std::size_t nl = source.find('\n', start);
    if (nl == std::string_view::npos) nl = source.size();
    std::string_view raw = source.substr(start, nl - start);
    start = nl + 1;
    ++number;
    // Comments run from %% to the end of the line, outside quotes.
    bool quoted = false;
    // The quote state starts afresh on each line, so an unclosed quote cannot hide comments
    // further down. In `A["50%%"] %% note` only the last part is cut.
    for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
      if (raw[i] == '"') quoted = !quoted;
      if (!quoted && raw[i] == '%' && raw[i + 1] == '%') {
        raw = raw.substr(0, i);
        break;
      }
    }
    std::string_view text = trim(raw);
    if (text.empty()) continue;
    // Only a "---" that is the first content opens front matter; later ones outside it are passed
    // on as ordinary lines.
    if (!sawContent && text == "---") {
      frontMatter = true;
      sawContent = true;
      continue;
    }
    if (frontMatter) {
      if (text == "---") frontMatter = false;
      continue;
    }
    sawContent = true;
    if (text.substr(0, 3) == "```") continue;  // a fence left around the block
    lines.push_back({number, text});
  }
  return lines;
}

std::string cleanLabel(std::string_view raw) {
  std::string_view s = trim(raw);
  // Quotes come off before backticks because the markdown form nests them that way: "`text`". The
  // size test keeps a lone quote from being counted as both ends.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = trim(s.substr(1, s.size() - 2));
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = trim(s.substr(1, s.size() - 2));
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Decoded characters go straight to the output and are not scanned again, so "&lt;b&gt;" is
    // shown as a literal <b> and not dropped as a tag.
    if (decodeEntity(s, i, out) || skipTag(s, i, out)) continue;
    // Only doubled marks are dropped; a single one, as in snake_case, is kept.
    if ((s[i] == '*' || s[i] == '_') && i + 1 < s.size() && s[i + 1] == s[i]) {  // **bold**
      i += 2;
      continue;
    }
    if (s.compare(i, 6, "fa:fa-") == 0) {  // icon references name glyphs the painters lack
      while (i < s.size() && s[i] != ' ') ++i;
      continue;
    }
    // Carriage returns become spaces here because tidyLines() collapses only spaces and tabs
    // inside a line.
    if (s[i] == '\t' || s[i] == '\r') {
      out += ' ';
      ++i;
      continue;
    }
    out += s[i++];
  }
  return tidyLines(out);
}

std::string cleanInlineLabel(std::string_view raw) {
  std::string s = cleanLabel(raw);
  // Newlines at either end are already gone, so this adds no space at the ends.
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// Counts 24 code points rather than bytes, so a shortened text is never cut in the middle of a
// character.
std::string quoteForMessage(std::string_view s) {
  std::size_t i = 0;
  for (int n = 0; i < s.size() && n < 24; ++n) nextCodePoint(s, i);
  std::string out(s.substr(0, i));
  if (i < s.size()) out += "…";
  return "'" + out + "'";
}

void checkLimits(std::size_t nodes, std::size_t edges) {
  // A diagram of exactly kMaxNodes nodes still passes; the same holds for edges.
  if (nodes > kMaxNodes)
    throw MermaidError("the diagram has more than " + std::to_string(kMaxNodes) +
                       " nodes; split it into smaller diagrams");
  if (edges > kMaxEdges)
    throw MermaidError("the diagram has more than " + std::to_string(kMaxEdges) +
                       " links; split it into smaller diagrams");
}

}  // namespace core::diagram
