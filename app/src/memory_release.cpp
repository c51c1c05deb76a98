#include "memory_release.h"

#include <engine/task.h>

#include <QCoreApplication>
#include <QTimer>

#include <exception>

#ifdef __GLIBC__
#include <malloc.h>
#endif

QCoro::Task<void> releaseSessionMemory(ObjectDatabase db) {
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
