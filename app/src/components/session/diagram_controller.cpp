/*
 * Finds Mermaid source in an answer, lays it out asynchronously and keeps the panel state that
 * listeners watch. showSource records a Show in pending_ and spawns layOut, which lands its result
 * only if that same Show is still pending; replacing or resetting pending_ is how the other
 * operations cancel it. The free functions also turn a selected node into the emphasis of nodes
 * and edges.
 */
#include "components/session/diagram_controller.h"

#include "core/llm_service.h"

#include <engine/once_event.h>
#include <engine/task.h>

// The lazy group ends at the first closing fence; without one it runs to the end of the text, so a
// block still being streamed matches as well.
const QRegularExpression& mermaidFence() {
  // \z, not $: PCRE's $ would also stop before a final line break.
  static const QRegularExpression fence(
      QStringLiteral("```mermaid[^\\n]*\\n(.*?)(?:```|\\z)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  return fence;
}

MermaidSplit splitMermaid(const QString& text) {
  const QRegularExpressionMatch m = mermaidFence().match(text);
  if (!m.hasMatch()) return {text, std::nullopt};
  const QString candidate = m.captured(1).trimmed();
  // The match of an unfinished block ends without a fence, so its source is held back although the
  // block is already taken out of the prose.
  const bool closed = m.captured(0).endsWith(QStringLiteral("```"));
  QString rest = text;
  rest.remove(m.capturedStart(0), m.capturedLength(0));
  MermaidSplit out{rest.trimmed(), std::nullopt};
  if (closed && !candidate.isEmpty()) out.source = candidate;
  return out;
}

QString friendlyDiagramError(const QString& errorText) {
  if (errorText.contains(QStringLiteral("mermaid flowchart")))
    return QStringLiteral("The model didn't return a diagram this time. Try again.");
  if (errorText.contains(QStringLiteral("Invalid or expired session")))
    return QStringLiteral("Your session expired. Please sign in again.");
  return QStringLiteral("Couldn't draw the diagram: ") + errorText;
}

DiagramNeighbours DiagramNeighbours::of(const native::DiagramLayout& layout, int node) {
  DiagramNeighbours n;
  for (const auto& e : layout.edges) {
    // An edge from the node to itself puts it in both sets; nodeEmphasis avoids the clash by
    // testing for the selected node first.
    if (static_cast<std::int64_t>(e.to) == node) n.upstream.insert(static_cast<int>(e.from));
    if (static_cast<std::int64_t>(e.from) == node) n.downstream.insert(static_cast<int>(e.to));
  }
  return n;
}

std::optional<int> validSelection(const native::DiagramLayout& layout, std::optional<int> selected) {
  if (!selected || *selected < 0 || static_cast<std::size_t>(*selected) >= layout.nodes.size()) return std::nullopt;
  return selected;
}

EdgeEmphasis edgeEmphasis(const native::DiagramEdge& edge, std::optional<int> selected) {
  if (!selected) return EdgeEmphasis::plain;
  if (static_cast<std::int64_t>(edge.to) == *selected) return EdgeEmphasis::incoming;
  if (static_cast<std::int64_t>(edge.from) == *selected) return EdgeEmphasis::outgoing;
  return EdgeEmphasis::faded;
}

NodeEmphasis nodeEmphasis(int node, std::optional<int> selected, const DiagramNeighbours& neighbours) {
  if (!selected) return NodeEmphasis::plain;
  if (node == *selected) return NodeEmphasis::selected;
  if (neighbours.upstream.contains(node)) return NodeEmphasis::upstream;
  if (neighbours.downstream.contains(node)) return NodeEmphasis::downstream;
  return NodeEmphasis::faded;
}

int drawingRank(EdgeEmphasis emphasis) {
  switch (emphasis) {
    case EdgeEmphasis::faded:
      return 0;
    case EdgeEmphasis::plain:
      return 1;
    case EdgeEmphasis::incoming:
    case EdgeEmphasis::outgoing:
      return 2;
  }
  return 1;
}

namespace {

// Takes its arguments by value so that they live in the coroutine's frame. An exception from plain
// is kept in the task and comes out at the co_await in layOut.
QCoro::Task<native::DiagramLayout> layOutAtOnce(DiagramLayouter::Plain plain, QString source) { co_return plain(source); }

}  // namespace

DiagramLayouter::Fn DiagramLayouter::atOnce(Plain plain) {
  return [plain = std::move(plain)](QString source) { return layOutAtOnce(plain, std::move(source)); };
}

struct DiagramController::Show {
  QString source;
  bool automatic = false;
  std::shared_ptr<engine::OnceEvent> done = std::make_shared<engine::OnceEvent>();
};

DiagramController::DiagramController(Parser parser)
    : parser_(parser ? std::move(parser) : Parser([](QString s) { return native::parseMermaidAsync(s); })) {}

void DiagramController::notify() {
  if (!disposed_) notifyListeners();
}

void DiagramController::beginGenerating() {
  pending_.reset();
  dismissed_ = false;
  isOpen_ = true;
  status_ = DiagramStatus::generating;
  error_.reset();
  layout_.reset();
  source_.reset();
  notify();
}

void DiagramController::showSource(const QString& source, bool automatic) {
  if (automatic && dismissed_) return;
  if (pending_ && pending_->source == source) {
    // The same source is being laid out already: one layout serves both asks.
    pending_->automatic = pending_->automatic && automatic;
    return;
  }
  auto show = std::make_shared<Show>();
  show->source = source;
  show->automatic = automatic;
  // Set before spawning, because a layout that finishes at once could otherwise fail the pending_
  // test in layOut and be dropped.
  pending_ = show;
  engine::spawn(layOut(std::move(show)), "diagram layout");
}

QCoro::Task<void> DiagramController::layOut(std::shared_ptr<Show> show) {
  // Taken before the first suspension; after it the controller may be gone, so alive must be
  // tested before pending_ is read.
  auto alive = lifetime_.watch();
  DiagramLayoutPtr layout;
  std::optional<QString> error;
  try {
    auto laying = parser_(show->source);
    native::DiagramLayout laid = co_await std::move(laying);
    layout = std::make_shared<const native::DiagramLayout>(std::move(laid));
  } catch (...) {
    error = friendlyDiagramError(answers::failureText(std::current_exception()));
  }
  // A result for a controller that is gone, disposed or has moved on is dropped.
  if (alive && pending_ == show) {
    // Cleared before land notifies, so a listener may start a new show without losing it
    // afterwards.
    pending_.reset();
    land(*show, std::move(layout), std::move(error));
  }
  // Set for dropped results too, or those waiting in settled would not wake. It touches the show
  // alone, so it needs no living controller.
  show->done->set();
}

// A failed layout opens the panel too: it leaves no diagram in place of the former one, but
// source_ still names the text that failed.
void DiagramController::land(const Show& show, DiagramLayoutPtr layout, std::optional<QString> error) {
  dismissed_ = false;
  isOpen_ = true;
  source_ = show.source;
  layout_ = std::move(layout);
  error_ = std::move(error);
  status_ = layout_ ? DiagramStatus::ready : DiagramStatus::failed;
  notify();
}

QCoro::Task<void> DiagramController::settled() {
  if (!pending_) co_return;
  auto waiting = engine::waitFor(pending_->done);
  co_await waiting;
}

// Leaves isOpen_ alone, so a panel closed during the generation stays closed.
void DiagramController::failGenerating(const QString& errorText) {
  pending_.reset();
  error_ = friendlyDiagramError(errorText);
  status_ = DiagramStatus::failed;
  notify();
}

void DiagramController::failGenerating(std::exception_ptr failure) { failGenerating(answers::failureText(failure)); }

void DiagramController::cancelGenerating(const std::optional<QString>& previous) {
  if (previous) {
    showSource(*previous, true);
    return;
  }
  pending_.reset();
  isOpen_ = false;
  status_ = DiagramStatus::idle;
  error_.reset();
  notify();
}

// dismissed_ is kept, so an earlier close by the user still holds back automatic shows.
void DiagramController::retire() {
  pending_.reset();
  isOpen_ = false;
  status_ = DiagramStatus::idle;
  layout_.reset();
  source_.reset();
  error_.reset();
  notify();
}

void DiagramController::reopen() {
  if (!layout_) return;
  dismissed_ = false;
  isOpen_ = true;
  notify();
}

// The pending show is dropped because land would open the panel again. The layout is kept for
// reopen.
void DiagramController::close() {
  pending_.reset();
  isOpen_ = false;
  dismissed_ = true;
  notify();
}

// Without a pending show a running layOut skips land, and the flag silences notify.
void DiagramController::dispose() {
  pending_.reset();
  disposed_ = true;
}
