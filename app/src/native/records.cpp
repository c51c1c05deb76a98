// Equality, hashing and text forms of the native-core records, enumerations and failures.
#include "native/api.h"

namespace native {

// Members initialise in declaration order, so message_ must be declared before text_, and text_
// before utf8_. Kind "K" with message "m" gives "K(m)".
CoreFailure::CoreFailure(const char* kind, QString message)
    : message_(std::move(message)),
      text_(QStringLiteral("%1(%2)").arg(QLatin1String(kind), message_)),
      utf8_(text_.toUtf8()) {}

#define VT_VALUE(value, index) \
  case index:                  \
    return QStringLiteral(#value);
// The listed values become the cases of the lambda's switch. A number without a case is still
// printable: 7 in an enumeration E gives "E.7".
#define VT_ENUM(name, ...)                                                      \
  QString toString(name v) {                                                    \
    auto valueName = [](std::int32_t i) -> QString {                            \
      switch (i) { __VA_ARGS__ default : return QString::number(i); }           \
    };                                                                          \
    return QStringLiteral(#name ".") + valueName(static_cast<std::int32_t>(v)); \
  }
#include "bridge/interface.def"
#undef VT_VALUE

// Each field appends one comparison to the leading true, so a record without fields always equals
// another.
#define VT_FIELD(name, type) &&name == o.name
#define VT_RECORD(name, ...) \
  bool name::equalFields(const name& o) const { return true __VA_ARGS__; }
#include "bridge/interface.def"
#undef VT_FIELD

// XOR ignores field order, so swapping the values of two same-typed fields keeps the hash;
// equalFields tells such records apart.
#define VT_FIELD(name, type) ^detail::fieldHash(name)
#define VT_RECORD(name, ...) \
  std::size_t name::hashValue() const { return std::size_t(0) __VA_ARGS__; }
#include "bridge/interface.def"
#undef VT_FIELD

}  // namespace native
