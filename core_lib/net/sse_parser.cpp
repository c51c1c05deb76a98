/*
 * Turns a byte stream cut at arbitrary points into server-sent events. feed() finds the line ends
 * and keeps an unfinished line in line_ for the next call; line() reads one complete line,
 * collects fields in type_, data_ and id_, and pushes an event when a blank line arrives. Going
 * over the size limit sets failed_, after which feed() ignores its input. isValidUtf8() is
 * separate and shares no state with the parser.
 */
#include "net/sse_parser.h"

namespace core::net {

// Failure is final, because nothing resets failed_. Events already pushed to the caller's vector
// stay there.
void SseParser::fail(std::string message) {
  failed_ = true;
  error_ = std::move(message);
  line_.clear();
  data_.clear();
}

void SseParser::feed(std::string_view bytes, std::vector<SseEvent>& out) {
  if (failed_) return;
  if (!started_) {
    // A byte-order mark may open the stream; it may itself arrive split.
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    line_.append(bytes);
    // Fewer than three bytes that still match the mark, even none, are held. A first byte of "d"
    // cannot be a mark, so parsing starts at once.
    if (line_.size() < bom.size() && bom.substr(0, line_.size()) == line_) return;
    started_ = true;
    // The held bytes move to a local because the nested feed() reads them through a view while it
    // refills line_.
    std::string first = std::move(line_);
    line_.clear();
    std::string_view rest = first;
    if (rest.substr(0, bom.size()) == bom) rest.remove_prefix(bom.size());
    feed(rest, out);
    return;
  }
  std::size_t pos = 0;
  // An empty piece leaves the flag set, so the LF is still recognised when it comes later.
  if (skipLf_ && !bytes.empty()) {
    skipLf_ = false;
    if (bytes[0] == '\n') pos = 1;
  }
  while (pos < bytes.size() && !failed_) {
    const std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      line_.append(bytes.substr(pos));
      if (line_.size() + data_.size() > maxEventBytes_) fail("An event of the stream is larger than the limit.");
      return;
    }
    if (line_.empty()) {
      line(bytes.substr(pos, end - pos), out);
    } else {
      line_.append(bytes.substr(pos, end - pos));
      // Moved out first: line() may call fail(), which clears line_ and would spoil a view into
      // it.
      std::string whole = std::move(line_);
      line_.clear();
      line(whole, out);
    }
    pos = end + 1;
    if (bytes[end] == '\r') {
      if (pos < bytes.size()) {
        if (bytes[pos] == '\n') ++pos;
      } else {
        // The CR has already ended the line, so an event goes out without waiting to see whether
        // an LF follows.
        skipLf_ = true;
      }
    }
  }
}

void SseParser::line(std::string_view text, std::vector<SseEvent>& out) {
  // The same measure as for a partial line, so that where the bytes were split never matters.
  if (text.size() + data_.size() > maxEventBytes_) {
    fail("An event of the stream is larger than the limit.");
    return;
  }
  if (text.empty()) {
    if (dataSeen_) {
      // Each data line added an LF, so lines "a" and "b" are held as "a\nb\n" and leave as "a\nb".
      // A lone "data:" still gives an event, with empty data.
      if (!data_.empty() && data_.back() == '\n') data_.pop_back();
      // id_ is copied, not moved: it carries over to later events until a new id replaces it.
      out.push_back(SseEvent{std::move(type_), std::move(data_), id_});
    }
    type_.clear();
    data_.clear();
    dataSeen_ = false;
    return;
  }
  if (text.front() == ':') return;  // comment (keep-alive)
  std::string_view field = text;
  std::string_view value;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    field = text.substr(0, colon);
    value = text.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    data_.append(value);
    data_.push_back('\n');
    dataSeen_ = true;
  } else if (field == "event") {
    type_.assign(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) id_.assign(value);
  }
  // "retry" and unknown fields are ignored.
}

// Decodes each sequence to its code point and then checks the range. C3 A9 gives 3 << 6 | 0x29 =
// 0xE9. Lead bytes C0 and C1 could only begin overlong forms and are refused at once.
bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int len;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off at the end counts as invalid, so a caller must not pass a piece split
    // inside a character.
    if (end - p < len) return false;
    for (int i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and is overlong; ED A0 80 decodes to 0xD800, a
    // surrogate.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += len;
  }
  return true;
}

}  // namespace core::net
