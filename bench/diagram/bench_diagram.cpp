// Diagram layout after warm-up, against the same graphs laid out by the `dot` program in the same
// run (process start included: what laying out through the program would cost per diagram); and
// the layout as the UI program asks for it, on the core's workers through the bridge (idle and with
// two other cores busy), against the same layout called in process.
#include "bridge/codec.h"
#include "bridge/dispatcher.h"
#include "bridge/host.h"
#include "bridge/interface_table.h"
#include "diagram/mermaid.h"

#include "busy_cores.h"

#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

struct Graph {
  std::string mermaid;
  std::string dot;
};

std::string id(const char* p, int i) { return std::string(p).append(std::to_string(i)); }

// `groups` groups of `perGroup` services chained inside, plus loose callers; the same in both forms.
Graph flowchart(int groups, int perGroup, int loose) {
  Graph g{"flowchart TD\n", "digraph G {\n node [shape=box, fixedsize=true, width=1.6, height=0.5, label=\"\"];\n"};
  for (int k = 0; k < groups; ++k) {
    g.mermaid += "  subgraph G" + std::to_string(k) + " [Tier " + std::to_string(k) + "]\n";
    g.dot += " subgraph cluster_" + std::to_string(k) + " { label=\"xxxxxxxxxxx\";\n";
    for (int i = 0; i < perGroup; ++i) {
      const std::string n = "g" + std::to_string(k) + "n" + std::to_string(i);
      g.mermaid += "    " + n + "[Service " + std::to_string(k) + "." + std::to_string(i) + "]\n";
      g.dot += "  " + n + ";\n";
      if (i > 0) {
        const std::string prev = "g" + std::to_string(k) + "n" + std::to_string(i - 1);
        g.mermaid += "    " + prev + " --> " + n + "\n";
        g.dot += "  " + prev + " -> " + n + ";\n";
      }
    }
    g.mermaid += "  end\n";
    g.dot += " }\n";
  }
  for (int i = 0; i < loose; ++i) {
    const std::string n = id("l", i);
    g.mermaid += "  " + n + "([Caller " + std::to_string(i) + "])\n";
    g.dot += " " + n + ";\n";
    if (i > 0) {
      g.mermaid += "  " + id("l", i - 1) + " --> " + n + "\n";
      g.dot += " " + id("l", i - 1) + " -> " + n + ";\n";
    }
    if (groups > 0) {
      const std::string t = "g" + std::to_string(i % groups) + "n" + std::to_string(i % perGroup);
      g.mermaid += "  " + n + " -->|calls| " + t + "\n";
      g.dot += " " + n + " -> " + t + " [label=\"xxxxx\"];\n";
    }
  }
  g.dot += "}\n";
  return g;
}

Graph sequence(int participants, int messages) {
  Graph g{"sequenceDiagram\n",
          "digraph S {\n rankdir=LR; node [shape=box, fixedsize=true, width=1.4, height=0.5, label=\"\"];\n"};
  for (int i = 0; i < participants; ++i)
    g.mermaid += "  participant " + id("p", i) + " as Service " + std::to_string(i) + "\n";
  for (int m = 0; m < messages; ++m) {
    const int a = m % participants, b = (m * 3 + 1) % participants;
    g.mermaid += "  " + id("p", a) + (m % 2 ? "-->>" : "->>") + id("p", b) + ": step " + std::to_string(m) + "\n";
    g.dot += " " + id("p", a) + " -> " + id("p", b) + " [label=\"xxxxxx\"];\n";
  }
  g.dot += "}\n";
  return g;
}

Graph classes(int n) {
  Graph g{"classDiagram\n", "digraph C {\n node [shape=box, fixedsize=true, width=2, height=1.3, label=\"\"];\n"};
  for (int i = 0; i < n; ++i) {
    g.mermaid += "  class " + id("C", i) + " {\n    +String name\n    +int count\n    +save() bool\n  }\n";
    g.dot += " " + id("C", i) + ";\n";
    if (i > 0) {
      g.mermaid += "  " + id("C", (i - 1) / 2) + (i % 2 ? " <|-- " : " \"1\" *-- \"many\" ") + id("C", i) + "\n";
      g.dot += " " + id("C", (i - 1) / 2) + " -> " + id("C", i) +
               (i % 2 ? ";\n" : " [headlabel=\"xxxx\", taillabel=\"x\"];\n");
    }
  }
  g.dot += "}\n";
  return g;
}

const std::map<std::string, Graph>& graphs() {
  static const std::map<std::string, Graph> all = {
      {"flowchart_15", flowchart(0, 0, 15)},
      {"flowchart_50_3groups", flowchart(3, 14, 8)},
      {"sequence_20", sequence(6, 20)},
      {"class_12", classes(12)},
  };
  return all;
}

void layout(benchmark::State& state, const std::string& name) {
  const std::string& src = graphs().at(name).mermaid;
  core::diagram::parseMermaid(src);  // warm-up: the engine's context is made once per process
  for (auto _ : state) benchmark::DoNotOptimize(core::diagram::parseMermaid(src));
}

// The replies the core posts, as the UI program's loop would receive them.
struct Replies {
  std::mutex mutex;
  std::condition_variable arrived;
  std::set<std::int64_t> ports;
  bool failed = false;

  static Replies& get() {
    static Replies r;
    return r;
  }
  static bool post(std::int64_t port, const bridge_iface::PortMessage* m) {
    Replies& r = get();
    std::lock_guard lock(r.mutex);
    if (m->length < 1 || m->data[0] != bridge_iface::kSuccess) r.failed = true;
    r.ports.insert(port);
    r.arrived.notify_all();
    return true;
  }
  void waitFor(std::int64_t port) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return ports.erase(port) > 0; });
  }
};

std::int32_t asyncLayoutId() {
  for (const auto& op : bridge_iface::kOps)
    if (op.name == "parseMermaidAsync") return op.id;
  return -1;
}

// The call as the UI thread makes it: arguments written, the call handed to a worker, the reply
// awaited (the UI loop is free meanwhile: its CPU time is the caller's share).
void layoutOnWorker(benchmark::State& state, const std::string& name) {
  const std::string& src = graphs().at(name).mermaid;
  core::diagram::parseMermaid(src);
  core::bridge::setPostMessage(&Replies::post);
  bench_support::BusyCores busy(int(state.range(0)));
  static std::int64_t port = 0;
  for (auto _ : state) {
    core::wire::Writer w;
    core::wire::encode(w, src);
    const std::int64_t reply = ++port;
    core::bridge::dispatchAsync(asyncLayoutId(), reply, w.take());
    Replies::get().waitFor(reply);
  }
  if (Replies::get().failed) state.SkipWithError("the layout failed");
}

void dotProgram(benchmark::State& state, const std::string& name) {
  const QString dot = QStandardPaths::findExecutable(QStringLiteral("dot"));
  if (dot.isEmpty()) {
    state.SkipWithError("the dot program is not installed");
    return;
  }
  const QByteArray input = QByteArray::fromStdString(graphs().at(name).dot);
  for (auto _ : state) {
    QProcess p;
    p.start(dot, {QStringLiteral("-Tplain")});
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    benchmark::DoNotOptimize(p.readAllStandardOutput());
  }
}

// Collects each run's time so that the ratios can be printed after the standard report.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      times[r.benchmark_name()] = r.GetAdjustedRealTime();  // in the unit asked: ms
      cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();     // the calling thread's
    }
  }
  std::map<std::string, double> times, cpu;
};

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, double> budgetMs = {
      {"flowchart_15", 5}, {"flowchart_50_3groups", 15}, {"sequence_20", 2}, {"class_12", 10}};
  for (const auto& [name, budget] : budgetMs) {
    benchmark::RegisterBenchmark(("parseMermaid/" + name).c_str(), layout, name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("dot_program/" + name).c_str(), dotProgram, name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(20);
    benchmark::RegisterBenchmark(("on_worker/" + name).c_str(), layoutOnWorker, name)
        ->ArgName("busy")
        ->Arg(0)
        ->Arg(2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-22s %12s %12s %10s %10s\n", "graph", "in process", "dot program", "ratio", "budget");
  for (const auto& [name, budget] : budgetMs) {
    const auto ours = reporter.times.find("parseMermaid/" + name + "/real_time");
    const auto base = reporter.times.find("dot_program/" + name + "/iterations:20/real_time");
    if (ours == reporter.times.end()) continue;
    const double baseMs = base == reporter.times.end() ? 0 : base->second;
    std::printf("%-22s %9.3f ms %9.3f ms %9.3f %7.1f ms %s\n", name.c_str(), ours->second, baseMs,
                baseMs > 0 ? ours->second / baseMs : 0.0, budget, ours->second <= budget ? "ok" : "OVER");
  }
  // On the workers the whole wait counts against the layout budget; the caller's own share against
  // the UI thread's 5 ms of answer text to painted diagram.
  std::printf("\n%-22s %12s %12s %12s %10s %10s %10s\n", "graph", "on a worker", "2 cores busy", "caller cpu",
              "x inproc", "budget", "caller");
  for (const auto& [name, budget] : budgetMs) {
    const auto ours = reporter.times.find("parseMermaid/" + name + "/real_time");
    const std::string idle = "on_worker/" + name + "/busy:0/real_time", loaded = "on_worker/" + name + "/busy:2/real_time";
    const auto w = reporter.times.find(idle), l = reporter.times.find(loaded);
    if (ours == reporter.times.end() || w == reporter.times.end()) continue;
    const double loadedMs = l == reporter.times.end() ? 0 : l->second;
    const double caller = reporter.cpu[idle];
    std::printf("%-22s %9.3f ms %9.3f ms %9.3f ms %10.2f %7.1f ms %7.1f ms %s\n", name.c_str(), w->second, loadedMs,
                caller, w->second / ours->second, budget, 5.0,
                std::max(w->second, loadedMs) <= budget && caller <= 5 ? "ok" : "OVER");
  }
  std::printf("(the machine may be loaded by other work: compare each figure with its in-process baseline)\n");
  return 0;
}
