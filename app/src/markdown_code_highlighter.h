// Highlighting of fenced code blocks for the answer views: highlight.js 11 with twelve grammars
// run in QJSEngine, detecting the language of each block by itself. Colours are fixed (they do not
// follow the palette) and meant for the dark code-block background. The script engine is a
// library of its own (libvantrelle_highlight.so beside this one), opened on the worker when the
// first block is highlighted.
#pragma once

#include "code_style.h"

#include <engine/change_notifier.h>

#include <QCoro/QCoroTask>

#include <QColor>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTextLayout>
#include <QVector>

class QThread;

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One run of styled text: either a leaf with text, or a node with children. A run without colour
// takes the colour of the enclosing run.
struct StyledRun {
  QString text;
  std::optional<QColor> color{};
  std::vector<StyledRun> children{};
};

// A flat piece of highlighted text with its resolved colour.
struct StyledSpan {
  QString text;
  QColor color;
  bool operator==(const StyledSpan&) const = default;
};

// The grammars run in QJSEngine, whose regular expressions are interpreted here: a 200-line block
// takes hundreds of milliseconds over twelve grammars. So the engine runs on a worker thread of
// its own: `format` answers at once from the cache, or with the block plain while the worker
// highlights it; when the result arrives it is cached and `highlighted()` tells the views.
class CodeSyntaxHighlighter {
 public:
  static inline const QColor& kBaseColor = code_style::kBase;
  static constexpr double kFontSize = 12.5;
  static constexpr double kLineHeight = 1.5;
  // Blocks longer than this are shown plain: a pathological grammar match must not stall anything.
  static constexpr int kMaxHighlightLength = 20000;

  // The shared highlighter, created on first use on the UI thread.
  static CodeSyntaxHighlighter& shared();

  // The styled tree of one code block: a root run in the base colour holding the converted runs.
  // Cached by the block's text; a block not highlighted yet comes back plain and is queued.
  std::shared_ptr<const StyledRun> format(const QString& code);
  // Whether `format` would answer the highlighted tree now.
  bool isReady(const QString& code) const;
  // The highlighted tree, once the worker has made it.
  QCoro::Task<std::shared_ptr<const StyledRun>> formatAsync(QString code);
  // Fires on the UI thread each time a queued block's tree arrives.
  engine::ChangeNotifier& highlighted() { return highlighted_; }

  // The tree flattened into spans with resolved colours, in text order.
  static std::vector<StyledSpan> spans(const StyledRun& root);
  // Character formats over the block's text (colour only), for a QTextLayout or QTextDocument.
  static QVector<QTextLayout::FormatRange> formatRanges(const StyledRun& root);

  // The colour of a highlight.js scope ("keyword", "title.function"...), or none to inherit.
  static std::optional<QColor> colorForScope(const QString& scope);

  // The grammar names the engine holds, and whether it loaded (when it did not, every block stays
  // plain). Both wait for the worker: for diagnostics and tests.
  QStringList languages();
  bool engineReady();

 private:
  CodeSyntaxHighlighter();
  void schedule(const QString& code);
  void arrived(const QString& code, std::shared_ptr<const StyledRun> tree);
  struct TreeAwaiter arrival(const QString& code);

  class Worker;
  QThread* thread_;
  Worker* worker_;
  QObject* context_;  // lives on the UI thread; results are posted to it
  QHash<QString, std::shared_ptr<const StyledRun>> cache_;
  qsizetype cachedChars_ = 0;
  QSet<QString> pending_;
  QHash<QString, std::vector<std::function<void()>>> waiters_;
  engine::ChangeNotifier highlighted_;
};
