// A translucent icon button with an optional label and tint, built like the stock button (it
// shows the stock focus border while it has keyboard focus).
#pragma once

#include "components/ui/pressable.h"

#include <optional>

struct GlassButtonProps {
  char32_t icon = 0;
  QString label{};
  QString tooltip{};
  std::optional<QColor> tint{};
  std::function<void()> onPressed{};
};

class GlassButton : public Pressable {
  Q_OBJECT
 public:
  explicit GlassButton(GlassButtonProps props, QWidget* parent = nullptr);
  void rebuild(GlassButtonProps props);

  QColor fillColor() const;
  QColor borderColor() const;
  QColor foregroundColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  GlassButtonProps props_;
};
