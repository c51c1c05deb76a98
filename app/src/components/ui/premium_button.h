// The main button: filled (primary, danger) or outlined (secondary), with hover, press scale,
// a loading spinner and the on-colour rule for its text.
#pragma once

#include "components/ui/pressable.h"
#include "components/ui/kit_style.h"
#include "components/ui/spinner.h"
#include "theme.h"

// quietDanger: outlined with tertiary text, taking a faint danger fill and border on hover.
enum class PremiumButtonVariant { primary, danger, secondary, quietDanger };

struct PremiumButtonProps {
  std::function<void()> onPressed{};
  QString label{};    // the content's text
  char32_t icon = 0;  // optional icon before the text (0: none)
  PremiumButtonVariant variant = PremiumButtonVariant::primary;
  bool loading = false;                 // shows a spinner and disables the button
  bool expand = false;                  // as wide as the parent offers, else as wide as the content
  const AppPalette* palette = nullptr;  // else AppColors::active()
};

class PremiumButton : public Pressable {
  Q_OBJECT
 public:
  explicit PremiumButton(PremiumButtonProps props, QWidget* parent = nullptr);
  // The owner rebuilds the button with new fields.
  void rebuild(PremiumButtonProps props);
  const PremiumButtonProps& props() const { return props_; }

  // The colours the button paints now (for tests and the gallery).
  QColor fillColor() const;
  QColor borderColor() const;
  QColor contentColor() const;
  double scale() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool canPress() const override { return !props_.loading; }
  void paintEvent(QPaintEvent*) override;

 private:
  bool filled() const {
    return props_.variant != PremiumButtonVariant::secondary && props_.variant != PremiumButtonVariant::quietDanger;
  }
  const AppPalette& pal() const;
  PremiumButtonProps props_;
  SpinnerPhase spin_{this, kit_style::button().spinnerPeriodMs};
};
