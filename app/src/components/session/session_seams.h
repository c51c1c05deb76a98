// The narrow faces of two neighbours the live session calls: the microphone permission and the
// diagram state of the heads-up display. The live session needs only these operations; the
// real classes are adapted to them where they are built.
#pragma once

#include <engine/change_notifier.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWidget;

class SessionMicrophone {
 public:
  virtual ~SessionMicrophone() = default;
  // True when the microphone may be used, after asking the system or the user as needed.
  virtual QCoro::Task<bool> promptIfNeeded(QWidget* context) = 0;
  // False only when the system reports the microphone denied or restricted.
  virtual QCoro::Task<bool> isAllowed() = 0;
  virtual void openSettings() = 0;
};

// The microphone the live session asks; the default allows it (set by whoever owns the permission).
SessionMicrophone& sessionMicrophone();
void setSessionMicrophone(std::shared_ptr<SessionMicrophone> microphone);

// The diagram of one live page: its change notices, the operations the answers call and what the
// page reads back.
class SessionDiagram : public engine::ChangeNotifier {
 public:
  virtual void beginGenerating() = 0;
  virtual void showSource(const QString& source, bool automatic) = 0;
  virtual void cancelGenerating(const std::optional<QString>& previous) = 0;
  virtual void failGenerating(const QString& error) = 0;
  virtual void retire() = 0;
  virtual void reopen() = 0;
  virtual void close() = 0;
  virtual void dispose() = 0;
  // The source while a layout is present.
  virtual std::optional<QString> drawnSource() const = 0;
  virtual bool isGenerating() const = 0;
  virtual bool isOpen() const = 0;
  virtual bool hasLayout() const = 0;
  // The answer without its first Mermaid block (trimmed), and that block's source.
  virtual std::pair<QString, std::optional<QString>> split(const QString& answer) const = 0;
};

using SessionDiagramFactory = std::function<std::unique_ptr<SessionDiagram>()>;
// The diagram each new live page gets.
SessionDiagramFactory sessionDiagramFactory();
void setSessionDiagramFactory(SessionDiagramFactory factory);
