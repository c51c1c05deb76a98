// CPU time and wake-ups of a process's threads by name, and the busiest of them between two readings: what the
// CPU benchmarks print beside their totals to say where the time went.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace bench_support {

// One thread's name and a count of it.
struct ThreadReading {
  QString name;
  double value = 0;
};
// Of each thread of a process, by thread id.
using ThreadReadings = std::map<QString, ThreadReading>;

// One reading of each thread of the process `pid` ("self" for this one): `read` gets the
// contents of the thread's file `file` and returns its count.
template <typename Read>
ThreadReadings readThreads(const QString& pid, const char* file, Read read) {
  ThreadReadings out;
  const QString dir = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(dir + "/" + tid + "/comm"), f(dir + "/" + tid + "/" + file);
    if (!comm.open(QIODevice::ReadOnly) || !f.open(QIODevice::ReadOnly)) continue;
    out[tid] = {QString::fromUtf8(comm.readAll().trimmed()), read(f.readAll())};
  }
  return out;
}

// CPU seconds of each thread, from the scheduler's count in nanoseconds.
inline ThreadReadings threadSeconds(const QString& pid = QStringLiteral("self")) {
  return readThreads(pid, "schedstat", [](const QByteArray& s) { return s.split(' ').value(0).toDouble() / 1e9; });
}

// How many times each thread went to sleep and was woken again (its voluntary context switches;
// the scheduler's count of runs also counts each time another process took the core from it).
inline ThreadReadings threadWakeUps(const QString& pid = QStringLiteral("self")) {
  return readThreads(pid, "status", [](const QByteArray& status) {
    for (const QByteArray& line : status.split('\n'))
      if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toDouble();
    return 0.0;
  });
}

// What each thread added between two readings, added up by thread name (GStreamer names its
// streaming threads after their pads, Qt its pool's threads alike). A thread that began in between
// counts whole; one that ended in between is left out, its last moments lost with it: taking its
// earlier reading off the total would take off all it did before the first reading too.
inline std::map<QString, double> addedByName(const ThreadReadings& before, const ThreadReadings& after) {
  std::map<QString, double> out;
  for (const auto& [tid, r] : after) {
    const auto it = before.find(tid);
    out[r.name] += r.value - (it == before.end() || it->second.name != r.name ? 0 : it->second.value);
  }
  return out;
}

// The same, over all threads.
inline double addedBetween(const ThreadReadings& before, const ThreadReadings& after) {
  double total = 0;
  for (const auto& [name, v] : addedByName(before, after)) total += v;
  return total;
}

// "name 1.20 %, ..." for the `count` threads that used the most of one core over `seconds`
// between two readings of threadSeconds, leaving out those under `floor` per cent; with `unit`
// "/s", the same of two readings of threadWakeUps as wake-ups a second.
inline QString busiestThreads(const ThreadReadings& before, const ThreadReadings& after, double seconds,
                              std::size_t count = 5, double floor = 0.005, const QString& unit = QStringLiteral("%")) {
  const double scale = unit == QLatin1String("%") ? 100 : 1;
  std::vector<std::pair<double, QString>> used;
  for (const auto& [name, v] : addedByName(before, after)) used.emplace_back(v / seconds * scale, name);
  std::sort(used.rbegin(), used.rend());
  QStringList parts;
  for (std::size_t i = 0; i < used.size() && i < count; ++i)
    if (used[i].first > floor)
      parts << QStringLiteral("%1 %2 %3").arg(used[i].second).arg(used[i].first, 0, 'f', scale == 1 ? 1 : 2).arg(unit);
  return parts.join(QStringLiteral(", "));
}

}  // namespace bench_support
