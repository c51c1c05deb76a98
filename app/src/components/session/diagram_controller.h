// The diagram of the heads-up display: the rule that finds a Mermaid block in an answer, the one
// change-notifying state the panel listens to, and the emphasis a selected node gives the rest.
#pragma once

#include "native/api.h"

#include <engine/change_notifier.h>

#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

enum class DiagramStatus { idle, generating, ready, failed };
enum class NodeEmphasis { plain, selected, upstream, downstream, faded };
enum class EdgeEmphasis { plain, incoming, outgoing, faded };

// A laid-out diagram, shared read-only. Each successful show makes a new one: compare by identity.
using DiagramLayoutPtr = std::shared_ptr<const native::DiagramLayout>;

// The fenced block pattern, compiled on first use: case-insensitive, the dot matching line breaks,
// `$` the end of the whole text.
const QRegularExpression& mermaidFence();

struct MermaidSplit {
  QString text;                   // the answer without the first block (trimmed when a block was found)
  std::optional<QString> source;  // the block's inner text, trimmed; only for a closed, non-blank block
};

// Separates the first fenced Mermaid block from the prose. Pure.
MermaidSplit splitMermaid(const QString& text);

// The text shown for a failure of laying out or of generating a diagram, from its text form.
QString friendlyDiagramError(const QString& errorText);

// The direct neighbours of one node: sources of its incoming edges, targets of its outgoing ones.
struct DiagramNeighbours {
  QSet<int> upstream;
  QSet<int> downstream;

  static DiagramNeighbours of(const native::DiagramLayout& layout, int node);
};

// A selection counts only when it names a node of the layout.
std::optional<int> validSelection(const native::DiagramLayout& layout, std::optional<int> selected);

EdgeEmphasis edgeEmphasis(const native::DiagramEdge& edge, std::optional<int> selected);
// `neighbours` are those of `selected` (ignored without a selection).
NodeEmphasis nodeEmphasis(int node, std::optional<int> selected, const DiagramNeighbours& neighbours);
// Edges are drawn in ascending rank so that emphasised ones lie on top.
int drawingRank(EdgeEmphasis emphasis);

class DiagramController : public engine::ChangeNotifier {
 public:
  // Lays a Mermaid source out; throws on failure. The default is the native core's parseMermaid.
  using Parser = std::function<native::DiagramLayout(const QString& source)>;

  explicit DiagramController(Parser parser = {});

  DiagramStatus status() const { return status_; }
  const DiagramLayoutPtr& layout() const { return layout_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& source() const { return source_; }
  bool isOpen() const { return isOpen_; }
  bool dismissed() const { return dismissed_; }
  bool disposed() const { return disposed_; }
  // The source of the diagram on screen: `source` while a layout is present.
  std::optional<QString> drawnSource() const { return layout_ ? source_ : std::nullopt; }

  // An architecture answer was asked for: open in the generating state, forgetting the diagram.
  void beginGenerating();
  // Lays the source out and shows it. `automatic`: the system shows it by itself, which a panel
  // the user closed ignores.
  void showSource(const QString& source, bool automatic = false);
  // The answer generating a diagram failed; `errorText` is the failure's text form.
  void failGenerating(const QString& errorText);
  void failGenerating(std::exception_ptr failure);
  // The answer ended without a diagram: back to `previous` (shown automatically), or closed.
  void cancelGenerating(const std::optional<QString>& previous);
  // The diagram no longer belongs to the problem: close and forget it.
  void retire();
  // Shows the last diagram again; nothing without a layout.
  void reopen();
  // The user closed the panel.
  void close();
  // The owner is torn down: nobody is told anything afterwards.
  void dispose();

 private:
  void notify();

  Parser parser_;
  DiagramStatus status_ = DiagramStatus::idle;
  DiagramLayoutPtr layout_;
  std::optional<QString> error_;
  std::optional<QString> source_;
  bool isOpen_ = false;
  bool dismissed_ = false;
  bool disposed_ = false;
};
