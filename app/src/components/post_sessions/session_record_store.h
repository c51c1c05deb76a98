// What the details page keeps of one session, and when: its record in the user's database and
// its copy in the account (through historyServices()).
//  - A rename writes only the title into the record as stored now (the page's copy may be older),
//    then renames the account's copy when the session has one.
//  - A delete removes the account's copy first. When that is refused, or cannot be asked (signed
//    in without a proxy session token), nothing is deleted; only after it the record goes.
//  - A review is read from the record's own text first; else, signed in and with a session id,
//    from the account within the read time limit. A readable one from the account is written
//    into the record, so the list counts the session as reviewed.
#pragma once

#include "evaluation.h"

#include <objectdb/database.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

enum class ReviewLookup { found, absent, unavailable };

class SessionRecordStore {
 public:
  SessionRecordStore(objectdb::Id isarId, std::optional<QString> sessionId)
      : isarId_(isarId), sessionId_(std::move(sessionId)) {}

  // A failed local write is logged and the account's copy is still renamed.
  QCoro::Task<void> rename(QString title) const;

  enum class Deleted { both, keptForTheAccount, keptLocally };
  QCoro::Task<Deleted> remove() const;

  struct Review {
    ReviewLookup lookup = ReviewLookup::absent;
    std::optional<EvaluationReport> report;
    bool askedAccount = false;          // the account was read: what it said stands for the review
    std::optional<QString> storedJson;  // the account's text, now in the record too
  };
  // `recordJson` is the review text of the record as the page holds it.
  QCoro::Task<Review> lookUpReview(std::optional<QString> recordJson) const;

  // Writes a review text into the record with this session id, read and written in one write
  // transaction; false without a session id or an open database, when no record matched or the
  // write failed.
  QCoro::Task<bool> storeReview(QString json) const;

 private:
  objectdb::Id isarId_;
  std::optional<QString> sessionId_;
};
