// Reports a bad answer or a fault in one stored session to the team through the native core's
// feedback call, uploading the session first when transcript sync is off.
#pragma once

#include "components/ui/app_dialog.h"
#include "components/ui/text_controller.h"
#include "model/session.h"

#include <QCoro/QCoroTask>

#include <optional>

class PremiumButton;
class PremiumTextBox;

// The message sent: "Session report", the cloud path of the session, its title line and, after a
// blank line, the trimmed description when there is one. A missing uid or id reads null.
QString sessionReportMessage(const Session& session, const std::optional<QString>& uid, const QString& description);

class ReportDialog : public AppDialog {
  Q_OBJECT
 public:
  // True when sent, false for Cancel or the close button, none when dismissed.
  static QCoro::Task<std::optional<bool>> show(QWidget* context, Session session);

  ReportDialog(Session session, DialogRoute& route);
  ~ReportDialog() override;

  bool loading() const { return loading_; }
  bool sending() const { return sending_; }
  bool syncEnabled() const { return syncEnabled_; }
  std::optional<QString> error() const { return error_; }
  TextController& description() { return description_; }
  PremiumButton* sendButton() const { return send_; }
  PremiumButton* cancelButton() const { return cancel_; }
  QString note() const { return note_; }

 private:
  void rebuildCard();
  void close(bool result);
  QCoro::Task<void> loadSyncSetting();
  QCoro::Task<void> send();

  Session session_;
  QPointer<DialogRoute> route_;
  TextController description_;
  PremiumTextBox* box_ = nullptr;
  bool syncEnabled_ = true;
  bool loading_ = true;
  bool sending_ = false;
  std::optional<QString> error_;
  QString note_;
  PremiumButton* send_ = nullptr;
  PremiumButton* cancel_ = nullptr;
};
