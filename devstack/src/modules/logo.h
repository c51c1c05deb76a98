// Stand-in for the company-logo service: GET /v2/search/<query>?c=<client id> answers the
// companies of a small built-in catalogue whose name or domain contains the query (letter case
// aside) as [{name, domain, icon}], and /logo-icons/<domain>.png serves a square PNG per domain.
// Tests script replies per query (status, body, delay) and read what was asked.
#pragma once

#include "dev_stack.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace devstack {

class LogoModule : public Module {
 public:
  QString name() const override { return QStringLiteral("logo"); }
  void start(DevStack& stack) override;

  struct Reply {
    int status = 200;
    QByteArray body;  // sent as it is (JSON or not)
    int delayMs = 0;  // the status goes out at once, the body after the delay
  };
  // The reply to a query (the decoded path segment, exactly); replaces the catalogue's answer.
  void setReply(const QString& query, Reply reply) { replies_[query] = std::move(reply); }
  void clearReplies() {
    replies_.clear();
    icons_.clear();
  }
  // Tests: /logo-icons/<name>.png answers these bytes (until clearReplies).
  void setIcon(const QString& name, QByteArray bytes) { icons_[name] = std::move(bytes); }

  // Decoded queries in the order they arrived, and the client ids they carried.
  const QStringList& queries() const { return queries_; }
  const QStringList& clientIds() const { return clientIds_; }
  int iconRequests() const { return iconRequests_; }
  void clearLog() {
    queries_.clear();
    clientIds_.clear();
    iconRequests_ = 0;
  }

  // The catalogue's answer for a query, as the service would send it.
  QByteArray catalogueAnswer(const QString& query) const;
  // A size × size PNG filled with the domain's colour.
  static QByteArray iconPng(const QString& domain, int size = 64);

 private:
  DevStack* stack_ = nullptr;
  QHash<QString, Reply> replies_;
  QHash<QString, QByteArray> icons_;
  QStringList queries_;
  QStringList clientIds_;
  int iconRequests_ = 0;
};

}  // namespace devstack
