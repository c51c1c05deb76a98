/*
 * Shows a company image that is fetched asynchronously, and a painted placeholder as long as there
 * is none. Construction and a rebuild with another domain or icon address both go through load(),
 * which drops the old image and spawns a coroutine; that coroutine stores its result and asks for
 * a repaint. A generation counter ties the two together, so a slow answer for earlier settings
 * cannot replace newer ones.
 */
#include "components/ui/company_logo.h"

#include "brandfetch.h"
#include "components/ui/kit_paint.h"
#include "fonts_icons.h"

#include <engine/task.h>

#include <QPainter>
#include <QPainterPath>

#include <cmath>

CompanyLogo::CompanyLogo(CompanyLogoProps props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  load();
}

void CompanyLogo::rebuild(CompanyLogoProps props) {
  const bool changed = props.domain != props_.domain || props.iconUrl != props_.iconUrl;
  // A new size alone needs no new fetch: the stored image is scaled at each paint.
  const bool resized = props.size != props_.size;
  props_ = std::move(props);
  if (resized) updateGeometry();
  if (changed) load();
  update();
}

QSize CompanyLogo::sizeHint() const {
  const int side = int(std::ceil(props_.size));
  return QSize(side, side);
}

void CompanyLogo::load() {
  // Counted up before the early return below, so clearing the domain also invalidates a load still
  // under way.
  const int generation = ++generation_;
  image_ = QImage();
  update();
  if (!props_.iconUrl && !(props_.domain && !props_.domain->trimmed().isEmpty())) return;
  engine::spawn(loadImage(generation, props_.domain, props_.iconUrl), "company logo");
}

QCoro::Task<void> CompanyLogo::loadImage(int generation, std::optional<QString> domain,
                                         std::optional<QString> iconUrl) {
  auto alive = engine::watch(this);
  std::optional<QString> address = iconUrl;
  if (!address) {
    // Dereferencing the domain relies on load(), which starts this coroutine only with an icon
    // address or a non-blank domain.
    auto resolving = resolveCompanyLogo(*domain);
    address = co_await std::move(resolving);
    // The widget may be gone after a suspension, so alive is tested before the member generation_
    // is read.
    if (!alive || generation != generation_) co_return;
    if (!address) co_return;  // no logo: the placeholder stays
  }
  auto fetching = fetchCompanyLogoImage(*address);
  std::optional<QImage> image = co_await std::move(fetching);
  if (!alive || generation != generation_ || !image) co_return;
  image_ = std::move(*image);
  update();
}

void CompanyLogo::paintEvent(QPaintEvent*) {
  const AppPalette& palette = paletteOr(props_.palette);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const double side = props_.size;
  const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
  const double radius = side * 0.22;
  if (!image_.isNull()) {
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    p.setClipPath(clip);
    // Icons are square; any other shape is fitted whole and centred.
    QSizeF fit = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatio);
    // A 200x100 image in a 20 px box is fitted to 20x10 and starts 5 px below the top of the box.
    p.drawImage(QRectF(box.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), image_);
    return;
  }
  // The outline is drawn inside the box, as a 1 px border of the square.
  paintBox(p, box, radius, palette.surface, palette.hairline, 1);
  paintIcon(p, Icons::company, box, side * 0.55, palette.textMuted);
}
