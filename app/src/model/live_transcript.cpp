/*
 * Turns recognition results into per-speaker segments and works out which text still has to be
 * sent. apply() cleans a result, then opens, overwrites or finalizes the speaker's segment.
 * collect() joins the unsent() parts into labelled lines, and takeUnsent() also records those
 * segments as sent. open_ points into segments_, a deque that only grows at its end, so the
 * pointers stay valid.
 */
#include "model/live_transcript.h"

#include <QChar>

#include <algorithm>

namespace {

struct ScriptRange {
  char16_t from, to;
  const char* keptFor[2];  // language codes that write with this range
};

// Rows with two null codes are kept for no language, so they are stripped for every code but
// "auto". Scripts outside the table, Latin among them, are never stripped. For "ja" two ranges are
// kept and the other eight are foreign.
const ScriptRange kScripts[] = {
    {0x0400, 0x052F, {"ru", "uk"}},       {0x0530, 0x058F, {nullptr, nullptr}}, {0x0590, 0x05FF, {"he", nullptr}},
    {0x0600, 0x06FF, {"ar", nullptr}},    {0x0900, 0x097F, {"hi", nullptr}},    {0x0980, 0x0DFF, {nullptr, nullptr}},
    {0x0E00, 0x0E7F, {nullptr, nullptr}}, {0x3040, 0x30FF, {"ja", nullptr}},    {0x3400, 0x9FFF, {"ja", "zh"}},
    {0xAC00, 0xD7AF, {"ko", nullptr}},
};

// Calls fn(codePoint, index, length) for each code point; lone surrogates pass as themselves.
template <typename Fn>
void forEachCodePoint(QStringView s, Fn&& fn) {
  // fn returns false to stop the walk early, as hasLetter does at the first letter.
  const qsizetype n = s.size();
  for (qsizetype i = 0; i < n;) {
    const char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
      if (!fn(QChar::surrogateToUcs4(c, s[i + 1].unicode()), i, qsizetype(2))) return;
      i += 2;
    } else {
      if (!fn(char32_t(c), i, qsizetype(1))) return;
      ++i;
    }
  }
}

bool hasLetter(QStringView s) {
  bool found = false;
  forEachCodePoint(s, [&](char32_t c, qsizetype, qsizetype) {
    found = QChar::isLetter(c);
    return !found;
  });
  return found;
}

// A caption such as "(laughs)", "[Music]" or anything with a note sign is not speech.
bool isNonSpeech(QStringView s) {
  if (s.contains(QChar(0x266A))) return true;
  // front() and back() need a non-empty view, and a single character cannot be a bracket pair.
  if (s.size() < 2) return false;
  const QChar first = s.front(), last = s.back();
  return (first == u'(' && last == u')') || (first == u'[' && last == u']');
}

// Letters and digits, lower-cased, with the index in the original text of each folded unit.
struct Folded {
  QString text;
  std::vector<qsizetype> positions;
};

// positions runs parallel to text, so an offset in the folded text leads back to the original:
// "It's 5" folds to "its5" with positions 0, 1, 3, 5.
Folded fold(QStringView s) {
  Folded f;
  f.text.reserve(s.size());
  f.positions.reserve(std::size_t(s.size()));
  forEachCodePoint(s, [&](char32_t c, qsizetype index, qsizetype length) {
    if (c < 0x80) {
      if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
        f.text.append(QChar(char16_t(c)));
        f.positions.push_back(index);
      } else if (c >= u'A' && c <= u'Z') {
        f.text.append(QChar(char16_t(c + 32)));
        f.positions.push_back(index);
      }
      return true;
    }
    if (!QChar::isLetterOrNumber(c)) return true;
    // Full lower-case mapping: a few letters lower-case to more than one code unit.
    const QString lower = s.mid(index, length).toString().toLower();
    f.text.append(lower);
    // Every unit of a longer mapping gets the index of its source letter, which keeps positions as
    // long as text.
    for (qsizetype k = 0; k < lower.size(); ++k) f.positions.push_back(index);
    return true;
  });
  return f;
}

}  // namespace

std::vector<std::pair<char16_t, char16_t>> foreignScriptFor(const QString& languageCode) {
  std::vector<std::pair<char16_t, char16_t>> ranges;
  if (languageCode == QLatin1String("auto")) return ranges;
  for (const ScriptRange& r : kScripts) {
    const bool kept = std::any_of(std::begin(r.keptFor), std::end(r.keptFor),
                                  [&](const char* code) { return code && languageCode == QLatin1String(code); });
    if (!kept) ranges.emplace_back(r.from, r.to);
  }
  return ranges;
}

QString LiveSegment::unsent() const {
  if (!sentText) return text;
  if (*sentText == text) return QString();
  // Folding keeps changed case or punctuation from making sent words unsent again. With "Hello"
  // sent and "hello, world" as the text, the sent part folds to 5 units, positions[5] is 7, and
  // "world" remains.
  const Folded now = fold(text);
  const Folded sent = fold(*sentText);
  if (now.text.startsWith(sent.text)) {
    // Equal lengths mean no new letters or digits; returning here also keeps the index below
    // within positions.
    if (now.text.size() <= sent.text.size()) return QString();
    return text.mid(now.positions[std::size_t(sent.text.size())]).trimmed();
  }
  // The sent words themselves were revised: an open segment offers its whole text again, a
  // finalized one offers nothing.
  return finalized ? QString() : text;
}

LiveTranscript::LiveTranscript(const QString& languageCode) : foreignScript_(foreignScriptFor(languageCode)) {}

bool LiveTranscript::apply(Speaker speaker, const QString& text, bool isFinal) {
  const QString trimmed = text.trimmed();
  QString cleaned = trimmed;
  if (!foreignScript_.empty()) {
    cleaned.removeIf([this](QChar ch) {
      const char16_t c = ch.unicode();
      for (const auto& [from, to] : foreignScript_)
        if (c >= from && c <= to) return true;
      return false;
    });
    if (cleaned.size() != trimmed.size()) cleaned = cleaned.trimmed();
  }
  // When stripping removed something and no letter is left, the remains are dropped. An untouched
  // result without letters, such as "42", is kept.
  if (isNonSpeech(cleaned) || (cleaned.size() != trimmed.size() && !hasLetter(cleaned))) cleaned.clear();

  auto it = std::find_if(open_.begin(), open_.end(), [&](const auto& e) { return e.first == speaker; });
  LiveSegment* segment = it == open_.end() ? nullptr : it->second;
  if (!cleaned.isEmpty()) {
    if (!segment) {
      segments_.push_back(LiveSegment{speaker, QDateTime::currentDateTime(), QString(), false, std::nullopt});
      segment = &segments_.back();
      open_.emplace_back(speaker, segment);
      // emplace_back may reallocate open_, so the iterator is taken anew for the erase below.
      it = open_.end() - 1;
    }
    // Replaces rather than appends, because each result carries the whole turn so far.
    segment->text = cleaned;
    if (!isFinal) return true;
  } else if (!isFinal || !segment) {
    // An empty result matters only when it is final and a segment is open: that segment then
    // closes with its last text.
    return false;
  }
  segment->finalized = true;
  open_.erase(it);
  return true;
}

QString LiveTranscript::collect(std::vector<LiveSegment*>* taken) const {
  QString out;
  std::optional<Speaker> last;
  bool reserved = false;
  for (const LiveSegment& s : segments_) {
    const QString part = s.unsent();
    if (part.isEmpty()) continue;
    if (!reserved) {
      // One pass over the lengths is far cheaper than regrowing a long result.
      qsizetype total = 0;
      // 14 covers the longest prefix a part can get: a newline, "Interviewer" and ": " (1 + 11 +
      // 2).
      for (const LiveSegment& r : segments_) total += r.text.size() + 14;
      out.reserve(total);
      reserved = true;
    }
    // A label is written only when the speaker changes among the parts used, so two segments of
    // one speaker share a line even if a fully sent segment of the other lies between them.
    if (!last || *last != s.speaker) {
      if (last) out.append(u'\n');
      out.append(label(s.speaker));
      out.append(u": ");
      last = s.speaker;
    } else {
      out.append(u' ');
    }
    out.append(part);
    if (taken) taken->push_back(const_cast<LiveSegment*>(&s));
  }
  return out;
}

QString LiveTranscript::unsent() const { return collect(nullptr); }

QString LiveTranscript::takeUnsent() {
  std::vector<LiveSegment*> taken;
  QString out = collect(&taken);
  // Marking waits until collecting is done, since unsent() reads sentText. The whole text is
  // stored, so the next unsent() compares against all of it.
  for (LiveSegment* s : taken) s->sentText = s->text;
  return out;
}

bool LiveTranscript::hasUnsent() const {
  // Searches from the newest segment and stops at the first one with unsent text.
  return std::any_of(segments_.rbegin(), segments_.rend(), [](const LiveSegment& s) { return !s.unsent().isEmpty(); });
}

void LiveTranscript::swapSpeakers() {
  for (LiveSegment& s : segments_) {
    if (s.speaker == Speaker::interviewer)
      s.speaker = Speaker::candidate;
    else if (s.speaker == Speaker::candidate)
      s.speaker = Speaker::interviewer;
  }
  // The keys must follow the relabelled segments, or the next result of a speaker would overwrite
  // the other's open segment.
  for (auto& entry : open_) entry.first = entry.second->speaker;
}

const LiveSegment* LiveTranscript::openSegment(Speaker speaker) const {
  for (const auto& [sp, seg] : open_)
    if (sp == speaker) return seg;
  return nullptr;
}

std::vector<Speaker> LiveTranscript::openSpeakers() const {
  std::vector<Speaker> out;
  for (const auto& entry : open_) out.push_back(entry.first);
  return out;
}
