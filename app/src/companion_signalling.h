// How the phone finds a live session and sets up its peer connection with it, through the
// signed-in account's cloud documents: a presence document per installation, kept fresh by a
// heartbeat, and a `calls` subcollection where the phone writes its offer and candidates and the
// desktop its answer and candidates. Every failure is one debug line; none reaches the session.
#pragma once

#include "object_store.h"
#include "model/enums.h"
#include "native/api.h"

#include <cloud/firestore.h>
#include <engine/lifetime.h>
#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

// The installation's id (16 lower-case hex digits), made once per database and kept in AppSettings.
QCoro::Task<QString> companionInstallId(ObjectDatabase db);

// The change of a packet counter between two polls. A counter that went down started again
// (the phone reconnected): the change is then the new count, never a wrap-around.
std::uint64_t companionCounterDelta(std::optional<std::uint64_t> previous, std::uint64_t current);

class CompanionSignalling {
 public:
  // The calls watch polls this often (and at once after this program's own writes).
  static constexpr int kCallPollMs = 1000;
  static constexpr int kHeartbeatMs = 10000;

  CompanionSignalling(std::shared_ptr<native::PipelineHandle> handle, QString installId, InterviewType interviewType,
                      QString sessionId, QString title);
  ~CompanionSignalling();
  CompanionSignalling(const CompanionSignalling&) = delete;
  CompanionSignalling& operator=(const CompanionSignalling&) = delete;

  // Completes once the presence is published and the calls are watched (at once when signed out
  // or when publishing failed).
  QCoro::Task<void> start();
  // Runs once; later calls do nothing.
  QCoro::Task<void> stop();

  // Test seams.
  static void setIntervalsForTesting(int heartbeatMs, int callPollMs);

 private:
  void onCalls(const cloud::QuerySnapshot& snapshot);
  static QCoro::Task<void> answer(CompanionSignalling* self, engine::Watch alive, cloud::DocumentRef call,
                                  QString offer);
  static QCoro::Task<void> publishCandidate(cloud::DocumentRef call, QString candidate);
  static QCoro::Task<void> beat(cloud::DocumentRef presence);
  std::optional<cloud::DocumentRef> presenceRef() const;

  std::shared_ptr<native::PipelineHandle> handle_;
  QString installId_;
  QString sessionId_;
  QString title_;
  InterviewType interviewType_;
  std::unique_ptr<QTimer> heartbeat_;
  engine::Subscription callsSub_;
  engine::Subscription localIceSub_;
  QSet<QString> answeredCalls_;
  QSet<QString> appliedIce_;
  bool stopped_ = false;
  bool starting_ = false;
  std::optional<cloud::DocumentRef> presence_;  // the document start made live
  engine::Lifetime lifetime_;
};
