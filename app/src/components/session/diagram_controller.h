// The diagram of the heads-up display: the rule that finds a Mermaid block in an answer, the one
// change-notifying state the panel listens to, and the emphasis a selected node gives the rest.
#pragma once

#include "native/api.h"

#include <engine/change_notifier.h>
#include <engine/lifetime.h>

#include <QCoro/QCoroTask>

#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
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

// Lays a Mermaid source out as a task that fails with the core's failure. The real one runs on
// the core's workers; a plain function (tests) is wrapped into a task that answers at once.
class DiagramLayouter {
 public:
  using Task = QCoro::Task<native::DiagramLayout>;
  using Fn = std::function<Task(QString source)>;
  using Plain = std::function<native::DiagramLayout(const QString& source)>;

  DiagramLayouter() = default;
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, DiagramLayouter> && std::is_invocable_r_v<Task, F&, QString>)
  DiagramLayouter(F f) : fn_(std::move(f)) {}
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, DiagramLayouter> && !std::is_invocable_r_v<Task, F&, QString> &&
             std::is_invocable_r_v<native::DiagramLayout, F&, const QString&>)
  DiagramLayouter(F f) : fn_(atOnce(Plain(std::move(f)))) {}

  explicit operator bool() const { return static_cast<bool>(fn_); }
  Task operator()(QString source) const { return fn_(std::move(source)); }

 private:
  static Fn atOnce(Plain plain);
  Fn fn_;
};

class DiagramController : public engine::ChangeNotifier {
 public:
  // Empty: the native core's parseMermaid on its workers.
  using Parser = DiagramLayouter;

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
  // Whether a show is waiting for its layout.
  bool layingOut() const { return pending_ != nullptr; }

  // An architecture answer was asked for: open in the generating state, forgetting the diagram.
  void beginGenerating();
  // Lays the source out off the UI thread and shows it once laid out; until then nothing changes.
  // `automatic`: the system shows it by itself, which a panel the user closed ignores. A later
  // operation that changes the diagram or closes the panel drops the result.
  void showSource(const QString& source, bool automatic = false);
  // Completes once the show asked for last has landed or was dropped (at once with none running).
  QCoro::Task<void> settled();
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
  struct Show;
  QCoro::Task<void> layOut(std::shared_ptr<Show> show);
  void land(const Show& show, DiagramLayoutPtr layout, std::optional<QString> error);
  void notify();

  Parser parser_;
  DiagramStatus status_ = DiagramStatus::idle;
  DiagramLayoutPtr layout_;
  std::optional<QString> error_;
  std::optional<QString> source_;
  bool isOpen_ = false;
  bool dismissed_ = false;
  bool disposed_ = false;
  std::shared_ptr<Show> pending_;  // the show whose layout is awaited; a newer one drops it
  engine::Lifetime lifetime_;
};
