// Stand-in for the product backend as the UI program reaches it: the e-mail endpoint, transcript
// and session sync, evaluations and scheduled sessions. Every request but the e-mail one must
// carry a proxy session token issued by the core backend stand-in. Cloud copies land in the
// document database stand-in.
#pragma once

#include "dev_stack.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace devstack {

class BackendApiModule : public Module {
 public:
  QString name() const override { return QStringLiteral("backend_api"); }
  void start(DevStack& stack) override;

  struct SentEmail {
    QString type;  // "verify" or "reset"
    QString email;
    QString link;  // the address the e-mail's button opens on this stack's web site
  };
  // E-mails the endpoint agreed to send, in order.
  QList<SentEmail> sentEmails() const { return sent_; }
  // Uploaded transcripts by key (the decoded JSON list).
  std::optional<QJsonArray> transcript(const QString& key) const;
  QStringList transcriptKeys() const { return transcripts_.keys(); }
  int evaluationsRequested() const { return evaluations_; }
  // The link of the latest e-mail of a type sent to an address, or empty.
  QString lastLink(const QString& type, const QString& email) const;

  // Domains whose addresses are refused as disposable.
  static bool isDisposableAddress(const QString& email);
  // A plausible evaluation report for a payload (JSON text of the report object).
  static QString evaluationFor(const QJsonObject& payload);

 private:
  DevStack* stack_ = nullptr;
  QList<SentEmail> sent_;
  struct Action {
    QString type;
    QString email;
  };
  QHash<QString, Action> actions_;  // one-time codes of the links sent
  QHash<QString, QJsonArray> transcripts_;
  int evaluations_ = 0;
};

}  // namespace devstack
