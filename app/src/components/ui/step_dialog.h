// The card of the multi-step dialogs: a title, a bar of numbered step chips, the current step's
// body and the owner's footer. The owner keeps the current step and rebuilds the card.
#pragma once

#include "components/ui/dialog_card.h"
#include "components/ui/kit_style.h"
#include "components/ui/pressable.h"
#include "components/ui/text_controller.h"

#include <optional>
#include <vector>

class DialogCloseButton;
class TextView;
class QVBoxLayout;

enum class StepState { ahead, current, done };

class StepChip : public Pressable {
  Q_OBJECT
 public:
  StepChip(int index, QString label, StepState state, std::function<void()> onTap, QWidget* parent = nullptr);
  void rebuild(int index, QString label, StepState state, std::function<void()> onTap);
  StepState state() const { return state_; }
  QColor circleFill() const;
  QColor circleOutline() const;
  QColor labelColor() const;
  int labelWeight() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int index_;
  QString label_;
  StepState state_;
};

class StepBar : public QWidget {
 public:
  explicit StepBar(QWidget* parent = nullptr);
  void rebuild(const std::vector<QString>& steps, int current, std::function<void(int)> onStep);
  QList<StepChip*> chips() const { return chips_; }
  // The colour of the connector before chip i (i >= 1).
  QColor connectorColor(int i) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void place();
  QList<StepChip*> chips_;
  int current_ = 0;
};

struct StepDialogProps {
  QString title{};
  std::vector<QString> steps{};
  int current = 0;
  std::function<void(int)> onStep{};  // absent while the owner is busy: chips do nothing
  QWidget* body = nullptr;
  QWidget* footer = nullptr;
};

class StepDialog : public DialogCard {
  Q_OBJECT
 public:
  explicit StepDialog(StepDialogProps props, QWidget* parent = nullptr);
  // A body or footer the owner no longer passes is deleted; a new `current` always comes with a
  // freshly built body.
  void rebuild(StepDialogProps props);
  StepBar* stepBar() const { return bar_; }
  DialogCloseButton* closeButton() const { return close_; }
  const StepDialogProps& props() const { return props_; }

  double maxCardWidth() const override { return 620; }
  QColor shadowColor() const override { return kit_style::kStepDialogShadow; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  StepDialogProps props_;
  TextView* title_;
  DialogCloseButton* close_;
  StepBar* bar_;
  QVBoxLayout* bodyBox_;
  QVBoxLayout* footerBox_;
};

// A hint box: an icon and a text on a faint surface.
class StepCallout : public QWidget {
 public:
  StepCallout(char32_t icon, QString text, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  char32_t icon_;
  TextView* text_;
};

// The caption above a field.
class FieldLabel : public QWidget {
 public:
  explicit FieldLabel(QString text, QWidget* parent = nullptr);
  TextView* text() const { return text_; }

 private:
  TextView* text_;
};

// The recent-projects field of the step dialogs: a caption and a four-line text box.
class ProjectsField : public QWidget {
 public:
  explicit ProjectsField(TextController* controller, QWidget* parent = nullptr);
  class PremiumTextBox* box() const {
    return box_;
  }

 private:
  class PremiumTextBox* box_;
};

// What the projects field holds after the user picks another resume: the new resume's text while
// the field still holds the previous resume's (or nothing), else the user's own text unchanged.
QString projectsForResume(const QString& current, const std::optional<QString>& previous,
                          const std::optional<QString>& next);
