// The round close button of dialogs: a circle with a close cross.
#pragma once

#include "components/ui/pressable.h"
#include "theme.h"

class DialogCloseButton : public Pressable {
  Q_OBJECT
 public:
  explicit DialogCloseButton(std::function<void()> onPressed = {}, const AppPalette* palette = nullptr,
                             QWidget* parent = nullptr);
  void rebuild(std::function<void()> onPressed, const AppPalette* palette = nullptr);

  QColor iconColor() const;
  QColor circleColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const AppPalette* palette_ = nullptr;
};
