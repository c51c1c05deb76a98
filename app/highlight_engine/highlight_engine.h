// The code highlighter's script engine: highlight.js with its twelve grammars in QJSEngine, built
// as a library of its own so that the program loads the script runtime only when the first code
// block is highlighted. The program checks the interface version before it makes an engine; both
// sides are built from this header.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace highlight_engine {

constexpr std::int32_t kInterfaceVersion = 1;
constexpr const char* kLibraryFile = "libvantrelle_highlight.so";

// One engine, used from one thread at a time (the thread it was made on).
class Engine {
 public:
  virtual ~Engine() = default;
  // Empty when the scripts loaded; otherwise why they did not (every block then stays plain).
  virtual QString failure() const = 0;
  virtual QStringList languages() const = 0;
  // The highlighted tree of `code` as one flat JSON list: a string is text, 1 followed by a scope
  // opens a node, 0 closes it. Empty with `error` set when the script failed.
  virtual QString tokenize(const QString& code, QString* error) = 0;
};

}  // namespace highlight_engine

extern "C" {
std::int32_t vantrelle_highlight_interface_version();
// A new engine that the caller owns and deletes.
highlight_engine::Engine* vantrelle_highlight_engine_new();
}
