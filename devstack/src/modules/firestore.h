// Stand-in for the cloud document database: the Firestore v1 REST surface (documents, patch with
// masks and preconditions, delete, list, runQuery, commit with transforms) on a loopback server of
// its own, holding every document in memory. Access rule: a signed-in user reads and writes only
// under Users/{their uid}.
#pragma once

#include "dev_stack.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace devstack {

class FirestoreModule : public Module {
 public:
  FirestoreModule();
  ~FirestoreModule() override;
  QString name() const override { return QStringLiteral("firestore"); }
  void start(DevStack& stack) override;

  // Direct access for other stand-ins (the backend) and tests. A path is its segments, unencoded
  // ({"Users", uid, "Scheduled", id}); fields are in the REST value shape ({"title": {"stringValue": ...}}).
  std::optional<QJsonObject> documentFields(const QStringList& path) const;
  void putDocument(const QStringList& path, const QJsonObject& fields);
  bool removeDocument(const QStringList& path);
  // Paths of every stored document, for tests that check where writes landed.
  QList<QStringList> documentPaths() const;
  QString baseUrl() const;
  // Number of REST requests served, for tests of polling behaviour.
  int requestCount() const;
  // Of those, the requests whose path contains `pathPart` (a document id, for example).
  int requestCount(const QString& pathPart) const;
  // Tests: the next `count` queries (runQuery) whose collection path ("Users/u1/Scheduled")
  // contains `pathPart` are answered with a 500, as a database having a bad moment would.
  void failNextQueries(int count, const QString& pathPart = QString());
  // Of the queries received, those whose collection path contains `pathPart`.
  int queryCount(const QString& pathPart = QString()) const;

 private:
  struct State;
  std::unique_ptr<State> d_;
};

}  // namespace devstack
