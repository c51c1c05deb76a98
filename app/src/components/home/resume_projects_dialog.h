// The dialog that edits the recent-projects text of one library resume: what the user built
// lately, in their own words, which a live session uses as fact beside the resume.
#pragma once

#include "components/ui/app_dialog.h"
#include "components/ui/text_controller.h"
#include "object_store.h"
#include "model/cached_resume.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

class PremiumButton;
class PremiumTextBox;

class ResumeProjectsDialog : public AppDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxLength = 2000;

  // Completes when the dialog closes; nothing is stored unless Save is pressed.
  static QCoro::Task<void> show(QWidget* context, ObjectDatabase db, CachedResume resume);

  ResumeProjectsDialog(ObjectDatabase db, CachedResume resume, DialogRoute& route);
  ~ResumeProjectsDialog() override;

  TextController& text() { return text_; }
  PremiumTextBox* field() const { return box_; }
  PremiumButton* saveButton() const { return save_; }
  PremiumButton* cancelButton() const { return cancel_; }
  // The last save's failure, shown under the field; none after a save that worked.
  const std::optional<QString>& error() const { return error_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void rebuildCard();
  void close();
  QCoro::Task<void> save();

  ObjectDatabase db_;
  CachedResume resume_;
  QPointer<DialogRoute> route_;
  TextController text_;
  PremiumTextBox* box_ = nullptr;
  PremiumButton* save_ = nullptr;
  PremiumButton* cancel_ = nullptr;
  std::optional<QString> error_;
  bool focused_ = false;
};
