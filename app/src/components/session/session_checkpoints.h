// The checkpoints of one live session: what it holds so far, kept in the database's journal as
// the session goes, so that a crash loses at most the last few seconds. A checkpoint is taken on
// the UI thread (shared copies only) and built and written on the database thread; it rewrites
// the head (the record without its pictures) and adds only the screenshots and diagrams not yet
// stored. Requests coalesce: one is written at once, the next no sooner than 5 s after it began,
// and requests meanwhile become that one write, never a queue.
#pragma once

#include "components/session/hud_services.h"
#include "components/session/session_record.h"
#include "object_store.h"

#include <engine/lifetime.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

inline constexpr int kCheckpointIntervalMs = 5000;

class SessionCheckpoints {
 public:
  // After each write: none when it succeeded, else the failure's text.
  using Outcome = std::function<void(const std::optional<QString>& failure)>;

  SessionCheckpoints(std::shared_ptr<HudScheduler> scheduler, std::function<ObjectDatabase()> database,
                     std::function<SessionSnapshot()> snapshot, const QLoggingCategory& log, Outcome outcome);
  ~SessionCheckpoints();

  // Something worth keeping happened.
  void request();
  // Writes as soon as the one running has finished, without waiting out the interval.
  void writeSoon();
  // The final save takes over: no checkpoint starts after this.
  void stop();

  // Written checkpoints, and screenshots and diagrams written (each counted once per write).
  int written() const { return written_; }
  int partsWritten() const { return partsWritten_; }

 private:
  struct Part {
    QString key;
    QByteArray bytes;
  };
  void schedule();
  void writeNow();
  QString imageKey(const QByteArray& bytes, std::vector<Part>& fresh);
  QString diagramKey(const QString& source, std::vector<Part>& fresh);
  void finished(const std::vector<Part>& parts, std::exception_ptr failure, int lines);

  std::shared_ptr<HudScheduler> scheduler_;
  std::function<ObjectDatabase()> database_;
  std::function<SessionSnapshot()> snapshot_;
  const QLoggingCategory& log_;
  Outcome outcome_;
  engine::Lifetime lifetime_;

  bool stopped_ = false;
  bool pending_ = false;
  bool running_ = false;
  std::optional<std::int64_t> lastStart_;
  std::optional<HudScheduler::TimerId> timer_;
  int written_ = 0;
  int partsWritten_ = 0;

  // Screenshots are known by their shared data (held here so the address is not reused); diagrams
  // by their text.
  QHash<const char*, QString> imageKeys_;
  QList<QByteArray> held_;
  QHash<QString, QString> diagramKeys_;
  QSet<QString> stored_;
  int nextKey_ = 0;
};
