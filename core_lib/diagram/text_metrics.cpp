/*
 * Estimates text widths from a built-in table and wraps text by them. Text is decoded one code
 * point at a time, each gets an advance as a fraction of the pixel size, and the sum is scaled by
 * that size; wrapping measures whole words the same way and fills lines greedily. Nothing is kept
 * between calls and the table is constant, so concurrent calls do not affect each other.
 */
#include "diagram/text_metrics.h"

#include <array>

namespace core::diagram {
namespace {

// Advance widths of U+0020..U+007E in thousandths of the pixel size, per weight.
constexpr std::array<std::array<short, 95>, 3> kAdvance = {{
    {243, 232, 365, 515, 647, 815, 650, 191, 306, 306, 432, 562, 218, 424, 218, 494, 679, 406, 630,
     626, 650, 641, 636, 588, 625, 638, 302, 302, 536, 544, 536, 575, 929, 694, 688, 718, 707, 609,
     595, 717, 716, 280, 607, 670, 583, 890, 745, 756, 657, 749, 680, 658, 591, 694, 693, 937, 660,
     652, 560, 375, 491, 375, 438, 564, 263, 584, 611, 568, 611, 581, 415, 610, 591, 256, 284, 609,
     298, 885, 591, 593, 611, 611, 397, 545, 412, 586, 560, 829, 607, 554, 564, 411, 274, 411, 523},
    {236, 243, 376, 552, 657, 822, 680, 196, 322, 322, 429, 566, 229, 422, 229, 508, 688, 427, 642,
     639, 665, 656, 648, 592, 646, 651, 306, 306, 538, 548, 538, 585, 944, 718, 695, 725, 713, 615,
     600, 726, 718, 290, 617, 687, 586, 902, 748, 764, 664, 758, 689, 668, 606, 699, 717, 964, 690,
     673, 578, 390, 506, 390, 450, 564, 272, 598, 623, 585, 623, 595, 432, 623, 601, 269, 308, 628,
     313, 892, 601, 607, 623, 623, 412, 560, 429, 597, 585, 839, 629, 570, 580, 417, 284, 417, 523},
    {228, 254, 388, 589, 667, 829, 709, 200, 337, 337, 425, 570, 240, 421, 240, 522, 696, 449, 653,
     653, 680, 671, 661, 596, 668, 665, 311, 311, 540, 552, 540, 595, 960, 741, 703, 731, 718, 622,
     604, 736, 721, 300, 627, 705, 589, 915, 750, 773, 672, 766, 697, 679, 621, 703, 742, 990, 720,
     695, 597, 406, 520, 406, 461, 565, 282, 611, 636, 601, 636, 609, 448, 635, 611, 281, 331, 647,
     328, 900, 611, 622, 636, 636, 426, 575, 447, 607, 609, 850, 650, 587, 595, 422, 294, 422, 523},
}};

// Blocks such as Hangul, the CJK ideographs, full-width forms and emoji, whose characters are
// counted as a full em wide.
bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Combining marks and joiners take no room of their own.
bool isZeroWidth(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFE0F ||
         (c >= 0xFE00 && c <= 0xFE0E);
}

double advance(char32_t c, FontWeight weight) {
  // The enum value picks the table row, so the order of FontWeight and of the rows must stay the
  // same. Medium 'A' is entry 0x41 - 0x20 = 33, which is 694, or 6.94 pixels at size 10.
  if (c >= 0x20 && c <= 0x7E) return kAdvance[static_cast<int>(weight)][c - 0x20] / 1000.0;
  // A tab counts as four spaces. It has to be tested before the next line, which gives control
  // characters no width.
  if (c == '\t') return kAdvance[static_cast<int>(weight)][0] * 4 / 1000.0;
  if (c < 0x20 || isZeroWidth(c)) return 0;
  if (isWide(c)) return 1.0;
  return 0.64;  // other scripts come from the fallback face; a little over Latin letters
}

}  // namespace

// Needs i < s.size(). It moves on by at least one byte, so loops over a text always end.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one, such
  // as a stray continuation byte.
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits, to which each further byte adds six: C3 A9 gives 3, then 3
  // * 64 + 0x29 = U+00E9.
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb >> 6) != 0x2) {
      // Only the lead byte is skipped, so a valid character right after a broken sequence is not
      // lost: E2 82 41 decodes as U+FFFD, U+FFFD, 'A'.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  i += len;
  return c;
}

double textWidth(std::string_view text, double size, FontWeight weight) {
  double w = 0;
  for (std::size_t i = 0; i < text.size();) w += advance(nextCodePoint(text, i), weight);
  return w * size;
}

// Each paragraph gives at least one line, even an empty one, so the result is never empty and a
// trailing '\n' adds an empty last line.
std::vector<std::string> wrapText(std::string_view text, double size, FontWeight weight, double maxWidth) {
  std::vector<std::string> lines;
  const double space = textWidth(" ", size, weight);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view para = text.substr(start, nl - start);
    std::string line;
    double lineWidth = 0;
    std::size_t p = 0;
    bool any = false;
    while (p < para.size()) {
      while (p < para.size() && para[p] == ' ') ++p;
      if (p >= para.size()) break;
      std::size_t e = para.find(' ', p);
      if (e == std::string_view::npos) e = para.size();
      std::string_view word = para.substr(p, e - p);
      const double ww = textWidth(word, size, weight);
      // A line may fill maxWidth exactly: with 60 used, a space of 3 and a limit of 100, a word of
      // 37 stays and one of 38 moves down. Testing `any` first keeps an overlong word from leaving
      // an empty line before it.
      if (any && lineWidth + space + ww > maxWidth) {
        lines.push_back(std::move(line));
        // A moved-from string has no guaranteed content, so it is cleared before reuse.
        line.clear();
        lineWidth = 0;
        any = false;
      }
      if (any) {
        // Added only between two words, so runs of spaces in the source shrink to one and no line
        // starts or ends with a space.
        line += ' ';
        lineWidth += space;
      }
      line += word;
      lineWidth += ww;
      any = true;
      p = e;
    }
    lines.push_back(std::move(line));
    start = nl + 1;
  }
  return lines;
}

}  // namespace core::diagram
