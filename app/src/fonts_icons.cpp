/*
 * Turns icon code points into tinted pixmaps and registers the embedded fonts. A code point is
 * looked up in one table to get an SVG resource, the SVG is parsed once into a renderer, and each
 * combination of size, colour and pixel ratio is rasterised once into a cached pixmap that
 * paintIcon draws. The renderer and pixmap caches are plain hashes without a lock, so icon drawing
 * belongs on the GUI thread, where QPixmap is used anyway.
 */
#include "fonts_icons.h"

#include "components/home/home_icons.h"
#include "components/post_sessions/history_icons.h"
#include "components/session/hud_icons.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

struct IconEntry {
  char32_t codePoint;
  const char* file;  // a file of the Fluent System Icons, embedded under :/icons/
};

// The one icon table. The build embeds exactly the files named here.
constexpr IconEntry kIcons[] = {
    {Icons::chevronDown, "chevron_down_16_regular.svg"},
    {Icons::chevronUp, "chevron_up_16_regular.svg"},
    {Icons::chevronLeft, "chevron_left_16_regular.svg"},
    {Icons::chevronRight, "chevron_right_16_regular.svg"},
    {Icons::edit, "edit_16_regular.svg"},
    {Icons::add, "add_16_regular.svg"},
    {Icons::calendar, "calendar_ltr_16_regular.svg"},
    {Icons::cancel, "dismiss_16_regular.svg"},
    {Icons::settings, "settings_16_regular.svg"},
    {Icons::mail, "mail_16_regular.svg"},
    {Icons::phone, "call_16_regular.svg"},
    {Icons::microphone, "mic_16_regular.svg"},
    {Icons::search, "search_16_regular.svg"},
    {Icons::camera, "camera_16_regular.svg"},
    {Icons::checkMark, "checkmark_16_regular.svg"},
    {Icons::backToWindow, "arrow_minimize_16_regular.svg"},
    {Icons::deleteIcon, "delete_16_regular.svg"},
    {Icons::keyboard, "keyboard_16_regular.svg"},
    {Icons::volume, "speaker_2_16_regular.svg"},
    {Icons::people, "people_16_regular.svg"},
    {Icons::contact, "person_16_regular.svg"},
    {Icons::redEye, "eye_16_regular.svg"},
    {Icons::warning, "warning_16_regular.svg"},
    {Icons::power, "power_20_regular.svg"},
    {Icons::monitor, "desktop_16_regular.svg"},
    {Icons::upload, "arrow_upload_16_regular.svg"},
    {Icons::openPane, "panel_right_16_regular.svg"},
    {Icons::document, "document_16_regular.svg"},
    {Icons::close, "dismiss_16_regular.svg"},
    {Icons::library, "library_16_regular.svg"},
    {Icons::lightning, "flash_16_regular.svg"},
    {Icons::info, "info_16_regular.svg"},
    {Icons::unknown, "question_circle_16_regular.svg"},
    {Icons::shield, "shield_16_regular.svg"},
    {Icons::errorBadge, "error_circle_16_regular.svg"},
    {Icons::lightbulb, "lightbulb_16_regular.svg"},
    {Icons::completedSolid, "checkmark_circle_16_filled.svg"},
    {Icons::hide, "eye_off_16_regular.svg"},
    {Icons::diagram, "diagram_20_regular.svg"},
    {Icons::completed, "checkmark_circle_16_filled.svg"},
    {Icons::signOut, "sign_out_20_regular.svg"},
    {Icons::company, "building_16_regular.svg"},
    {HomeIcons::home, "home_20_regular.svg"},
    {HomeIcons::calendar, "calendar_20_regular.svg"},
    {HomeIcons::history, "history_20_regular.svg"},
    {HomeIcons::resume, "document_person_20_regular.svg"},
    {HomeIcons::tour, "compass_northwest_20_regular.svg"},
    {HomeIcons::sparkle, "sparkle_20_regular.svg"},
    {HistoryIcons::back, "arrow_left_16_regular.svg"},
    {HistoryIcons::download, "arrow_download_16_regular.svg"},
    {HistoryIcons::more, "more_horizontal_16_regular.svg"},
    {HistoryIcons::flag, "flag_16_regular.svg"},
    {HistoryIcons::copy, "copy_16_regular.svg"},
    {HistoryIcons::documentText, "document_text_16_regular.svg"},
    {HistoryIcons::documentPdf, "document_pdf_16_regular.svg"},
    {HudIcons::swapUser, "person_swap_20_regular.svg"},
    {HudIcons::bulletList, "text_bullet_list_ltr_20_regular.svg"},
    {HudIcons::alignLeft, "text_align_left_20_regular.svg"},
    {HudIcons::arrowUp, "arrow_up_20_regular.svg"},
    {HudIcons::requirements, "clipboard_task_list_ltr_20_regular.svg"},
    {HudIcons::architect, "building_20_regular.svg"},
};

// Returns the parsed SVG for a code point, or null when the table has no entry or the file does
// not parse. The null is stored as well, so a failed lookup is not tried again on the next draw.
QSvgRenderer* rendererFor(char32_t codePoint) {
  // Kept for the process, and never destroyed after the application that drew them.
  static auto* renderers = new QHash<char32_t, QSvgRenderer*>();
  auto it = renderers->find(codePoint);
  if (it != renderers->end()) return *it;
  const QString path = iconResource(codePoint);
  QSvgRenderer* r = path.isEmpty() ? nullptr : new QSvgRenderer(path);
  if (r && !r->isValid()) {
    delete r;
    r = nullptr;
  }
  renderers->insert(codePoint, r);
  return r;
}

}  // namespace

// Safe from any thread: a caller that comes while another registers waits for it.
bool registerAppFonts() {
  // Initialised once; a concurrent caller waits for the first (the font database is thread-safe).
  static const int registered = [] {
    // Counts the files that registered, not the families. The count is kept for the process, so a
    // first call that registers nothing is not retried.
    int count = 0;
    const QDir dir(QStringLiteral(":/fonts"));
    // Sorting by name gives the faces the same registration order on each run.
    for (const QString& name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
      // addApplicationFont returns -1 on failure; one bad file does not stop the others.
      if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) ++count;
    }
    return count;
  }();
  return registered > 0;
}

// A linear scan in which the first matching row wins, so a code point listed twice would use its
// earlier file.
QString iconResource(char32_t codePoint) {
  for (const auto& e : kIcons)
    if (e.codePoint == codePoint) return QStringLiteral(":/icons/") + QLatin1String(e.file);
  return {};
}

// Returns a square pixmap even for an unknown code point; it is then fully transparent, so callers
// need no null check.
QPixmap iconPixmap(char32_t codePoint, double size, const QColor& color, qreal dpr) {
  static auto* cache = new QHash<QString, QPixmap>();  // as the renderers: kept for the process
  // Everything that changes the pixels must be part of the key. An icon 0xE710 of size 16 in
  // opaque white at ratio 1.5 gives "59152/16/4294967295/1.5".
  const QString key = QStringLiteral("%1/%2/%3/%4").arg(uint(codePoint)).arg(size).arg(color.rgba()).arg(dpr);
  if (auto it = cache->constFind(key); it != cache->constEnd()) return *it;
  registerAppFonts();  // also makes sure the resources are initialised
  QSvgRenderer* r = rendererFor(codePoint);
  // Rounded up so that no part of a device pixel is lost: size 15 at ratio 1.25 is 18.75 and gives
  // 19 pixels. The lower bound of 1 keeps the image valid for a zero size.
  const int px = std::max(1, int(std::ceil(size * dpr)));
  QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  if (r) {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    r->render(&p, QRectF(0, 0, px, px));
    // The SVGs are drawn in black; tint them by keeping their coverage only.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // With SourceIn the fill takes the alpha already in the image, so the transparent background
    // stays transparent and the edges stay smooth.
    p.fillRect(img.rect(), color);
  }
  QPixmap pm = QPixmap::fromImage(img);
  pm.setDevicePixelRatio(dpr);
  // Bounds the memory used when sizes or colours keep changing. Dropping the whole cache does not
  // affect pixmaps already handed out, because QPixmap shares its data by reference count.
  if (cache->size() > 2048) cache->clear();
  cache->insert(key, pm);
  return pm;
}

// Returns early for an unknown code point, which keeps blank pixmaps out of the cache.
void paintIcon(QPainter& painter, char32_t codePoint, const QRectF& rect, double size, const QColor& color) {
  if (iconResource(codePoint).isEmpty()) return;
  // Uses the ratio of the device being painted on, so the icon is rasterised at that device's
  // resolution.
  qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QPixmap pm = iconPixmap(codePoint, size, color, dpr);
  // The target is in logical units and the source below in pixmap pixels. In a 40 by 40 rect at
  // the origin, size 16 starts at (12, 12).
  const QRectF target(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
  painter.drawPixmap(target, pm, QRectF(0, 0, pm.width(), pm.height()));
}
