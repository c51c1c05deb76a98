// Compact JSON written in the order the caller gives (QJsonObject would sort the keys).
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace answers {

// Appends a JSON string literal of text to out (quotes included).
void appendJsonString(QString& out, QStringView text);

// Writes one object or array at a time; nesting goes through beginObject/beginArray with a key.
class OrderedJsonWriter {
 public:
  explicit OrderedJsonWriter(qsizetype reserve = 0) { out_.reserve(reserve); }

  OrderedJsonWriter& beginObject(QStringView key = {});
  OrderedJsonWriter& endObject();
  OrderedJsonWriter& beginArray(QStringView key = {});
  OrderedJsonWriter& endArray();

  OrderedJsonWriter& string(QStringView key, QStringView value);
  OrderedJsonWriter& optionalString(QStringView key, const std::optional<QString>& value);
  OrderedJsonWriter& boolean(QStringView key, bool value);
  OrderedJsonWriter& integer(QStringView key, qint64 value);
  OrderedJsonWriter& null(QStringView key);
  // An array element (key-less).
  OrderedJsonWriter& element(QStringView value);

  const QString& text() const { return out_; }
  QString take() { return std::move(out_); }

 private:
  void separate(QStringView key);

  QString out_;
  bool first_ = true;
};

}  // namespace answers
