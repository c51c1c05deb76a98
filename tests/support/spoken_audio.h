// Speaks a sentence into a sound-server sink with espeak-ng and paplay, for the capture tests.
#pragma once

#include "test_loop.h"

#include <QProcess>
#include <QString>

#include <functional>

namespace testing_support {

inline void speakInto(const QString& sink, const QString& text) {
  QProcess::execute(
      "sh", {"-c", QString("espeak-ng -s 140 -w /dev/stdout '%1' | paplay --latency-msec=30 -d %2").arg(text, sink)});
}

// Speaks until heard() holds, at most `attempts` times: on a loaded machine the player can
// underrun and the recogniser then misses a sentence, as a listener would; saying it again is
// what a speaker does too.
inline bool speakUntilHeard(const QString& sink, const QString& text, const std::function<bool()>& heard,
                            int attempts = 3, int waitMs = 10000) {
  for (int i = 0; i < attempts; ++i) {
    speakInto(sink, text);
    if (waitUntil(heard, waitMs)) return true;
  }
  return false;
}

}  // namespace testing_support
