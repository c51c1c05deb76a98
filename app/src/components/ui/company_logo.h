// A company's square logo found by its web domain, with a neutral placeholder (a building glyph
// on the surface colour) while it loads, when there is none and when it fails.
#pragma once

#include "theme.h"

#include <engine/lifetime.h>

#include <QImage>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

struct CompanyLogoProps {
  std::optional<QString> domain{};
  double size = 20;
  // Known icon address (from a suggestion); without one the domain is looked up.
  std::optional<QString> iconUrl{};
  const AppPalette* palette = nullptr;  // none: the active palette
};

class CompanyLogo : public QWidget {
  Q_OBJECT
 public:
  explicit CompanyLogo(CompanyLogoProps props, QWidget* parent = nullptr);
  // New settings: a changed domain or icon address starts a new lookup.
  void rebuild(CompanyLogoProps props);
  const CompanyLogoProps& props() const { return props_; }

  // Whether the image shows (false: the placeholder).
  bool showsImage() const { return !image_.isNull(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void load();
  QCoro::Task<void> loadImage(int generation, std::optional<QString> domain, std::optional<QString> iconUrl);

  CompanyLogoProps props_;
  QImage image_;
  int generation_ = 0;
};
