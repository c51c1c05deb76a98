// Highlighting of fenced code blocks for the answer views: highlight.js 11 with twelve grammars
// run in QJSEngine, detecting the language of each block by itself. Colours are fixed (they do not
// follow the palette) and meant for the dark code-block background.
#pragma once

#include <QColor>
#include <QString>
#include <QTextLayout>
#include <QVector>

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

class CodeSyntaxHighlighter {
 public:
  static inline const QColor kBaseColor{0xE4, 0xE4, 0xE7};
  static constexpr double kFontSize = 12.5;
  static constexpr double kLineHeight = 1.5;
  // Blocks longer than this are shown plain: a pathological grammar match must not stall the UI.
  static constexpr int kMaxHighlightLength = 20000;

  // The shared highlighter (stateless apart from its cache and the engine created on first use).
  static CodeSyntaxHighlighter& shared();

  // The styled tree of one code block: a root run in the base colour holding the converted runs.
  // The result is cached by the block's text.
  std::shared_ptr<const StyledRun> format(const QString& code);

  // The tree flattened into spans with resolved colours, in text order.
  static std::vector<StyledSpan> spans(const StyledRun& root);
  // Character formats over the block's text (colour only), for a QTextLayout or QTextDocument.
  static QVector<QTextLayout::FormatRange> formatRanges(const StyledRun& root);

  // The colour of a highlight.js scope ("keyword", "title.function"...), or none to inherit.
  static std::optional<QColor> colorForScope(const QString& scope);

  // The grammar names the engine holds.
  QStringList languages();

  // Whether the engine loaded; when it did not, every block is shown plain.
  bool engineReady();

  ~CodeSyntaxHighlighter();

 private:
  CodeSyntaxHighlighter();
  struct Engine;
  std::unique_ptr<Engine> engine_;
  bool engineTried_ = false;
  Engine* ensureEngine();
};
