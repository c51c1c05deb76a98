#include "core/ordered_json.h"

namespace core {

void appendJsonString(QString& out, QStringView text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append(u'"');
  qsizetype runStart = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c >= 0x20 && c != u'"' && c != u'\\') continue;
    out.append(text.mid(runStart, i - runStart));
    runStart = i + 1;
    switch (c) {
      case u'"': out.append(u"\\\""); break;
      case u'\\': out.append(u"\\\\"); break;
      case u'\n': out.append(u"\\n"); break;
      case u'\r': out.append(u"\\r"); break;
      case u'\t': out.append(u"\\t"); break;
      case u'\b': out.append(u"\\b"); break;
      case u'\f': out.append(u"\\f"); break;
      default: {
        const char16_t esc[] = {u'\\', u'u', u'0', u'0', char16_t(kHex[c >> 4]), char16_t(kHex[c & 0xf])};
        out.append(QStringView(esc, 6));
      }
    }
  }
  out.append(text.mid(runStart));
  out.append(u'"');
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
