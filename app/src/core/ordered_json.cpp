/*
 * Builds JSON straight into one string. Besides that text the writer's only state is a flag
 * telling whether the next item is the first in its container: a begin sets it, an end or an item
 * clears it, and separate() places commas by it. No stack is kept, so callers must balance begins
 * and ends themselves. Strings go through appendJsonString, which counts the escapes, sizes the
 * output once and then writes without bounds checks.
 */
#include "core/ordered_json.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace answers {

namespace {

// The vector code below tests the same set and has to change together with this. Everything else,
// non-ASCII included, is copied as it is.
inline bool needsEscape(char16_t c) { return c < 0x20 || c == u'"' || c == u'\\'; }

// The letter after the backslash: a short escape, or 'u' for \u00XX.
char16_t escapeLetter(char16_t c) {
  switch (c) {
    case u'"':
      return u'"';
    case u'\\':
      return u'\\';
    case u'\n':
      return u'n';
    case u'\r':
      return u'r';
    case u'\t':
      return u't';
    case u'\b':
      return u'b';
    case u'\f':
      return u'f';
    default:
      return u'u';
  }
}

// Writes 2 units for a short escape or 6 for the long form and returns the place after them. The
// long form is met for control characters only, so two hex digits do: 0x1b gives 001b after the u.
char16_t* writeEscape(char16_t* p, char16_t c) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  const char16_t letter = escapeLetter(c);
  *p++ = u'\\';
  *p++ = letter;
  if (letter == u'u') {
    *p++ = u'0';
    *p++ = u'0';
    *p++ = kHex[c >> 4];
    *p++ = kHex[c & 0xf];
  }
  return p;
}

}  // namespace

// An empty or null view gives just the two quotes. The text must not point into out, because the
// resize may move that buffer while it is still being read.
void appendJsonString(QString& out, QStringView text) {
  const char16_t* in = text.utf16();
  const qsizetype n = text.size();
  // A count first, so the result is sized once and written in place.
  qsizetype escapes = 0, extra = 0;
  qsizetype i = 0;
#if defined(__SSE2__)
  {
    // Per-lane 16-bit counters, added up before they can overflow.
    const __m128i controlMax = _mm_set1_epi16(0x1f), zero = _mm_setzero_si128();
    const __m128i quote = _mm_set1_epi16(u'"'), backslash = _mm_set1_epi16(u'\\');
    const __m128i shortForms[] = {_mm_set1_epi16(u'\b'), _mm_set1_epi16(u'\t'), _mm_set1_epi16(u'\n'),
                                  _mm_set1_epi16(u'\f'), _mm_set1_epi16(u'\r')};
    while (i + 8 <= n) {
      __m128i escapeLanes = zero, longLanes = zero;
      // Stops where fewer than 8 units are left, and after 0x7fff rounds at the latest. A lane
      // gains at most one per round, so it fits its 16 bits.
      const qsizetype blockEnd = std::min(n - 7, i + 8 * 0x7fff);
      for (; i < blockEnd; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // SSE2 has no unsigned less-than. The saturating subtraction leaves 0 exactly for values
        // up to 0x1f; 0x20 leaves 1.
        const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(v, controlMax), zero);
        const __m128i quoted = _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash));
        __m128i shortForm = zero;
        for (const __m128i& f : shortForms) shortForm = _mm_or_si128(shortForm, _mm_cmpeq_epi16(v, f));
        // A hit lane is all ones, so subtracting it counts one.
        escapeLanes = _mm_sub_epi16(escapeLanes, _mm_or_si128(control, quoted));
        longLanes = _mm_sub_epi16(longLanes, _mm_andnot_si128(shortForm, control));
      }
      alignas(16) quint16 e[8], l[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(e), escapeLanes);
      _mm_store_si128(reinterpret_cast<__m128i*>(l), longLanes);
      for (int k = 0; k < 8; ++k) {
        escapes += e[k];
        // A short escape adds one unit to the one it replaces, a long one adds five, hence four
        // more.
        extra += e[k] + 4 * l[k];
      }
    }
  }
#endif
  // Counts the last units, up to seven after the vector loop, or the whole text without SSE2. Its
  // sums must equal those above.
  for (; i < n; ++i) {
    const char16_t c = in[i];
    const short control = c < 0x20;
    const short quote = (c == u'"') | (c == u'\\');
    const short shortForm = (c == u'\b') | (c == u'\t') | (c == u'\n') | (c == u'\f') | (c == u'\r');
    escapes += control + quote;
    extra += control + quote + 4 * (control & (shortForm ^ 1));
  }
  const qsizetype start = out.size();
  // For a letter, a newline and 0x01, extra is 1 + 5 = 6, so 3 + 6 + 2 = 11 units are added. A
  // count too small would let the raw writes below run past the end.
  out.resize(start + n + extra + 2);
  // Taken after the resize, which may have moved the buffer.
  char16_t* p = reinterpret_cast<char16_t*>(out.data()) + start;
  *p++ = u'"';
  if (escapes == 0) {
    std::copy(in, in + n, p);
    p += n;
  } else {
    i = 0;
#if defined(__SSE2__)
    // Eight units at a time up to the next one that needs escaping. A full block store is safe:
    // at least as much output is still to be written as input is left.
    const __m128i controlMax = _mm_set1_epi16(0x1f), quote = _mm_set1_epi16(u'"'), backslash = _mm_set1_epi16(u'\\');
    const __m128i zero = _mm_setzero_si128();
    while (i + 8 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(v, controlMax), zero),
                                       _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      // Stored before the mask is looked at: units from the first hit onward are overwritten by
      // the escape and by what follows it.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      if (mask == 0) {
        p += 8;
        i += 8;
        continue;
      }
      // The mask has two bits per unit, so a first hit in lane 3 gives 6 trailing zeros and 3
      // clean units. The count is undefined for 0, which the branch above has already handled.
      const int clean = __builtin_ctz(mask) / 2;
      p += clean;
      i += clean;
      p = writeEscape(p, in[i++]);
    }
#endif
    for (; i < n; ++i) {
      const char16_t c = in[i];
      if (!needsEscape(c)) {
        *p++ = c;
        continue;
      }
      p = writeEscape(p, c);
    }
  }
  *p = u'"';
}

// A null key, as for array elements, writes only the comma; an empty but non-null key would still
// be written as a name.
void OrderedJsonWriter::separate(QStringView key) {
  if (!first_) out_.append(u',');
  first_ = false;
  if (!key.isNull()) {
    appendJsonString(out_, key);
    out_.append(u':');
  }
}

OrderedJsonWriter& OrderedJsonWriter::beginObject(QStringView key) {
  // Empty output means this is the root, which takes no comma and whose key is ignored.
  if (!out_.isEmpty()) separate(key);
  out_.append(u'{');
  first_ = true;
  return *this;
}

OrderedJsonWriter& OrderedJsonWriter::endObject() {
  out_.append(u'}');
  // The enclosing container now holds at least this item, so whatever follows needs a comma.
  first_ = false;
  return *this;
}

OrderedJsonWriter& OrderedJsonWriter::beginArray(QStringView key) {
  if (!out_.isEmpty()) separate(key);
  out_.append(u'[');
  first_ = true;
  return *this;
}

OrderedJsonWriter& OrderedJsonWriter::endArray() {
  out_.append(u']');
  first_ = false;
  return *this;
}

OrderedJsonWriter& OrderedJsonWriter::string(QStringView key, QStringView value) {
  separate(key);
  appendJsonString(out_, value);
  return *this;
}

// Absent gives null, while a present but empty text gives an empty string.
OrderedJsonWriter& OrderedJsonWriter::optionalString(QStringView key, const std::optional<QString>& value) {
  return value ? string(key, *value) : null(key);
}

OrderedJsonWriter& OrderedJsonWriter::boolean(QStringView key, bool value) {
  separate(key);
  out_.append(value ? u"true" : u"false");
  return *this;
}

OrderedJsonWriter& OrderedJsonWriter::integer(QStringView key, qint64 value) {
  separate(key);
  out_.append(QString::number(value));
  return *this;
}

OrderedJsonWriter& OrderedJsonWriter::null(QStringView key) {
  separate(key);
  out_.append(u"null");
  return *this;
}

OrderedJsonWriter& OrderedJsonWriter::element(QStringView value) {
  separate({});
  appendJsonString(out_, value);
  return *this;
}

}  // namespace answers
