// The password field: every character drawn as "•", a reveal button that shows the text only
// while it is held down, and the owner's TextController as the text.
#pragma once

#include "components/ui/premium_text_box.h"

class KitLineEdit;
class QLineEdit;

struct PremiumPasswordBoxProps {
  TextController* controller = nullptr;
  QString placeholder{};
  QWidget* prefix = nullptr;
  std::function<void(const QString&)> onSubmitted{};
  FieldDecoration decoration{};  // absent: the stock password-box frame
};

class PremiumPasswordBox : public FieldFrame {
 public:
  explicit PremiumPasswordBox(PremiumPasswordBoxProps props, QWidget* parent = nullptr);
  ~PremiumPasswordBox() override;
  void rebuild(PremiumPasswordBoxProps props);
  QLineEdit* editor() const;
  QWidget* revealButton() const;
  bool revealed() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  PremiumPasswordBoxProps props_;
  KitLineEdit* edit_;
  class RevealButton* reveal_;
  class QHBoxLayout* row_;
  engine::ChangeNotifier::ListenerId listener_ = 0;
  TextController* listening_ = nullptr;
};
