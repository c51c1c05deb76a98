#include "components/session/session_seams.h"

namespace {

// Until the permission owner installs its own, the microphone counts as allowed: a start is never
// blocked when the state cannot be learned.
class AllowingMicrophone : public SessionMicrophone {
 public:
  QCoro::Task<bool> promptIfNeeded(QWidget*) override { co_return true; }
  QCoro::Task<bool> isAllowed() override { co_return true; }
  void openSettings() override {}
};

// A diagram that draws nothing: the answers keep their text whole.
class NoDiagram : public SessionDiagram {
 public:
  void beginGenerating() override {}
  void showSource(const QString&, bool) override {}
  void cancelGenerating(const std::optional<QString>&) override {}
  void failGenerating(const QString&) override {}
  void retire() override {}
  void reopen() override {}
  void close() override {}
  void dispose() override {}
  std::optional<QString> drawnSource() const override { return std::nullopt; }
  bool isGenerating() const override { return false; }
  bool isOpen() const override { return false; }
  bool hasLayout() const override { return false; }
  // With no source split off, a diagram block stays in the text, and only the outer blanks go.
  std::pair<QString, std::optional<QString>> split(const QString& answer) const override {
    return {answer.trimmed(), std::nullopt};
  }
};

std::shared_ptr<SessionMicrophone>& microphoneSlot() {
  // A function-local static is built on first use, so the slot is ready even if a setter runs
  // during static initialisation.
  static std::shared_ptr<SessionMicrophone> slot = std::make_shared<AllowingMicrophone>();
  return slot;
}

SessionDiagramFactory& diagramSlot() {
  static SessionDiagramFactory slot = [] { return std::make_unique<NoDiagram>(); };
  return slot;
}

}  // namespace

// The slot owns the object: replacing the microphone may destroy it, so don't keep this reference.
SessionMicrophone& sessionMicrophone() { return *microphoneSlot(); }

void setSessionMicrophone(std::shared_ptr<SessionMicrophone> microphone) {
  // Null brings back the allowing default.
  microphoneSlot() = microphone ? std::move(microphone) : std::make_shared<AllowingMicrophone>();
}

SessionDiagramFactory sessionDiagramFactory() { return diagramSlot(); }

void setSessionDiagramFactory(SessionDiagramFactory factory) {
  // Unlike the microphone setter, an empty factory leaves the current one in place.
  if (factory) diagramSlot() = std::move(factory);
}
