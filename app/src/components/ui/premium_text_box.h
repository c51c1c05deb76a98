// The kit's text field: a rounded box whose border follows hover and focus, with optional views
// before and after the text. The text lives in the owner's TextController.
#pragma once

#include "components/ui/text_controller.h"
#include "theme.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class KitLineEdit;
class KitPlainEdit;
class QHBoxLayout;

// The field box for a set of interaction states.
struct FieldBox {
  QColor fill;
  double radius;
  QColor border;
  double borderWidth;
};
using FieldDecoration = std::function<FieldBox(bool focused, bool hovered)>;

// Fill `surface`, radius 10; 1.5 px `accentBright` when focused, else 1 px `textMuted` when
// hovered, else 1 px `border`. Focus wins over hover.
FieldDecoration premiumFieldDecoration();

enum class KeyboardType { text, multiline };

struct PremiumTextBoxProps {
  TextController* controller = nullptr;
  QString placeholder{};
  QWidget* prefix = nullptr;
  QWidget* suffix = nullptr;
  std::optional<KeyboardType> keyboardType{};
  std::function<void(const QString&)> onSubmitted{};
  std::function<void(const QString&)> onChanged{};
  std::optional<int> maxLines{};
  std::optional<int> minLines{};
  std::optional<int> maxLength{};
  bool expands = false;
  QMargins padding{14, 13, 14, 13};
  std::optional<QColor> placeholderColor{};
  FieldDecoration decoration{};
};

// The frame both fields draw: the decoration resolved for the current focus and hover state.
class FieldFrame : public QWidget {
  Q_OBJECT
 public:
  explicit FieldFrame(QWidget* parent = nullptr);
  void setDecoration(FieldDecoration d);
  // The widget whose focus counts as the field's focus.
  void setFocusSource(QWidget* w);
  bool fieldFocused() const;
  bool fieldHovered() const { return hovered_; }
  FieldBox currentBox() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  FieldDecoration decoration_;
  QPointer<QWidget> focusSource_;
  bool hovered_ = false;
};

class PremiumTextBox : public FieldFrame {
  Q_OBJECT
 public:
  explicit PremiumTextBox(PremiumTextBoxProps props, QWidget* parent = nullptr);
  ~PremiumTextBox() override;
  void rebuild(PremiumTextBoxProps props);

  // The editing widget: a QLineEdit for single-line fields, else a QPlainTextEdit.
  QWidget* editor() const;
  bool multiLine() const { return plain_ != nullptr; }
  KeyboardType effectiveKeyboardType() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void syncFromController();
  void userEdited(const QString& text);
  int lineHeightPx() const;

  PremiumTextBoxProps props_;
  QHBoxLayout* row_ = nullptr;
  KitLineEdit* line_ = nullptr;
  KitPlainEdit* plain_ = nullptr;
  engine::ChangeNotifier::ListenerId listener_ = 0;
  TextController* listening_ = nullptr;
  bool syncing_ = false;
};
