// What this test process has mapped, for checks that a library is loaded only when first used.
#pragma once

#include <QFile>

namespace testing_support {

// Whether a mapped file's path contains `library`.
inline bool mappedHere(const char* library) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

}  // namespace testing_support
