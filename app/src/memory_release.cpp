#include "memory_release.h"

#include <engine/task.h>

#include <QCoreApplication>
#include <QTimer>

#include <exception>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

#ifdef __GLIBC__
// Free heap at the top of an arena beyond this goes back to the system at the next large free.
// Fixed, since glibc's own threshold grows to twice the largest block freed so far (a record
// with its screenshots runs to megabytes), and past that a finished session's heap stays.
constexpr int kTrimThresholdBytes = 1024 * 1024;
#endif

}  // namespace

QCoro::Task<void> releaseSessionMemory(ObjectDatabase db) {
#ifdef __GLIBC__
  // Before the database thread trims its heap, which it does only above the threshold.
  mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
#endif
  if (db && db->isOpen()) {
    try {
      auto releasing = db->releaseMemory();
      co_await std::move(releasing);
    } catch (...) {
      // Closed while queued: its memory went with it.
    }
  }
#ifdef __GLIBC__
  // glibc keeps freed heap, in every thread's arena, for later use until it is trimmed.
  malloc_trim(0);
#endif
}

void releaseSessionMemorySoon(ObjectDatabase db) {
  if (!QCoreApplication::instance()) return;
  QTimer::singleShot(0, qApp, [db = std::move(db)] { engine::spawn(releaseSessionMemory(db), "memory release"); });
}
