// CPU time of a process's threads by name, and the busiest of them between two readings: what the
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

// CPU seconds of each thread of the process `pid` (this process by default), by thread name;
// threads of one name are added together (GStreamer names its streaming threads after their pads).
inline std::map<QString, double> threadSeconds(const QString& pid = QStringLiteral("self")) {
  std::map<QString, double> out;
  const QString dir = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(dir + "/" + tid + "/comm"), stat(dir + "/" + tid + "/schedstat");
    if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
    out[QString::fromUtf8(comm.readAll().trimmed())] += stat.readAll().split(' ').value(0).toDouble() / 1e9;
  }
  return out;
}

// "name 1.20 %, ..." for the `count` threads that used the most of one core over `seconds`
// between two readings, leaving out those under `floor` per cent.
inline QString busiestThreads(const std::map<QString, double>& before, const std::map<QString, double>& after,
                              double seconds, std::size_t count = 5, double floor = 0.005) {
  std::vector<std::pair<double, QString>> used;
  for (const auto& [name, s] : after) {
    const auto it = before.find(name);
    used.emplace_back((s - (it == before.end() ? 0 : it->second)) / seconds * 100, name);
  }
  std::sort(used.rbegin(), used.rend());
  QStringList parts;
  for (std::size_t i = 0; i < used.size() && i < count; ++i)
    if (used[i].first > floor) parts << QStringLiteral("%1 %2 %").arg(used[i].second).arg(used[i].first, 0, 'f', 2);
  return parts.join(QStringLiteral(", "));
}

}  // namespace bench_support
