// The history the benchmarks fill a database with: past sessions an hour apart over 37 companies
// and the five interview types, written a hundred to a transaction.
#pragma once

#include "object_store.h"
#include "model/session.h"

#include <test_loop.h>

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace bench_support {

// Session i of a history that starts at t0: id, title, an hour from t0 + i hours, company, type.
inline Session pastSession(int i, const QDateTime& t0) {
  Session s;
  s.id = QStringLiteral("session-%1").arg(i);
  s.title = QStringLiteral("Interview %1").arg(i);
  s.startTime = t0.addSecs(i * 3600L);
  s.endTime = s.startTime->addSecs(3600);
  s.companyName = QStringLiteral("Company %1").arg(i % 37);
  s.interviewType = kInterviewTypes[static_cast<std::size_t>(i % 5)];
  return s;
}

// Stores make(0) .. make(count - 1).
inline void putSessions(const ObjectDatabase& db, int count, const std::function<Session(int)>& make) {
  std::vector<Session> batch;
  for (int i = 0; i < count; ++i) {
    batch.push_back(make(i));
    if (batch.size() == 100 || i == count - 1) {
      testing_support::runTask(sessions(db).putAll(batch));
      batch.clear();
    }
  }
}

}  // namespace bench_support
