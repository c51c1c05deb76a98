#include "core/ordered_json.h"

#include <algorithm>

namespace core {

namespace {

inline bool needsEscape(char16_t c) { return c < 0x20 || c == u'"' || c == u'\\'; }

// The letter after the backslash: a short escape, or 'u' for \u00XX.
char16_t escapeLetter(char16_t c) {
  switch (c) {
    case u'"': return u'"';
    case u'\\': return u'\\';
    case u'\n': return u'n';
    case u'\r': return u'r';
    case u'\t': return u't';
    case u'\b': return u'b';
    case u'\f': return u'f';
    default: return u'u';
  }
}

}  // namespace

void appendJsonString(QString& out, QStringView text) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  const char16_t* in = text.utf16();
  const qsizetype n = text.size();
  // A branch-free count first (it vectorises), so the result is sized once and written in place.
  qsizetype escapes = 0, extra = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = in[i];
    const short control = c < 0x20;
    const short quote = (c == u'"') | (c == u'\\');
    const short shortForm = (c == u'\b') | (c == u'\t') | (c == u'\n') | (c == u'\f') | (c == u'\r');
    escapes += control + quote;
    extra += control + quote + 4 * (control & (shortForm ^ 1));
  }
  const qsizetype start = out.size();
  out.resize(start + n + extra + 2);
  char16_t* p = reinterpret_cast<char16_t*>(out.data()) + start;
  *p++ = u'"';
  if (escapes == 0) {
    std::copy(in, in + n, p);
    p += n;
  } else {
    for (qsizetype i = 0; i < n; ++i) {
      const char16_t c = in[i];
      if (!needsEscape(c)) {
        *p++ = c;
        continue;
      }
      const char16_t letter = escapeLetter(c);
      *p++ = u'\\';
      *p++ = letter;
      if (letter == u'u') {
        *p++ = u'0';
        *p++ = u'0';
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 0xf];
      }
    }
  }
  *p = u'"';
}

void OrderedJsonWriter::separate(QStringView key) {
  if (!first_) out_.append(u',');
  first_ = false;
  if (!key.isNull()) {
    appendJsonString(out_, key);
    out_.append(u':');
  }
}

OrderedJsonWriter& OrderedJsonWriter::beginObject(QStringView key) {
  if (!out_.isEmpty()) separate(key);
  out_.append(u'{');
  first_ = true;
  return *this;
}

OrderedJsonWriter& OrderedJsonWriter::endObject() {
  out_.append(u'}');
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

}  // namespace core
