/*
 * Keeps a live wizard widget off screen and shows it to the user as a blurred picture. A change of
 * the wizard's content, the page's size or the palette starts a one-shot timer; its timeout grabs
 * the wizard, blurs the grab and asks for a repaint. Painting therefore does no grabbing or
 * blurring and draws the last stored picture, then a frost, then the text. The flow must outlive
 * the wizard, which is built on it. The production bindings of the flow's services are set up here
 * too.
 */
#include "components/resume/resume_page.h"

#include "auth_state.h"
#include "cloud_sync.h"
#include "components/resume/resume_style.h"
#include "components/resume/resume_wizard_view.h"
#include "components/ui/app_dialog.h"
#include "file_dialogs.h"
#include "resume_upload.h"
#include "shell_open.h"
#include "theme.h"

#include <engine/task.h>

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace resume_style;

namespace {

// A three-pass box blur on a quarter-size copy: close to a Gaussian of the given sigma at full
// size, and cheap enough to run on each change of the wizard.
QImage blurred(const QImage& source, double sigma) {
  // A null image has no size to scale back to, so the result is null as well, and the painter
  // skips it.
  if (source.isNull()) return {};
  constexpr int kScale = 4;
  QImage small = source
                     .scaled(std::max(1, source.width() / kScale), std::max(1, source.height() / kScale),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Sigma is divided by the scale because the blur runs on the small copy. For a sigma of 16: 16 /
  // 4 * 0.87 = 3.48, rounded to radius 3, so each pass averages 7 pixels. The floor of 1 keeps a
  // small sigma from turning the blur off.
  const int radius = std::max(1, int(std::lround(sigma / kScale * 0.87)));  // three passes of width 2r+1
  const int w = small.width(), h = small.height();
  std::vector<std::uint32_t> tmp(size_t(w) * h);
  // Filters every row or every column in place. A box blur is separable, so a horizontal and a
  // vertical pass together average over a square.
  auto pass = [&](bool horizontal) {
    const int len = horizontal ? w : h, lines = horizontal ? h : w;
    for (int line = 0; line < lines; ++line) {
      auto px = [&](int i) -> std::uint32_t& {
        int x = horizontal ? i : line, y = horizontal ? line : i;
        return reinterpret_cast<std::uint32_t*>(small.scanLine(y))[x];
      };
      // The line is copied first: px(i) is overwritten as the window moves, while the window still
      // has to subtract the old values behind it.
      std::vector<std::uint32_t> src(len);
      for (int i = 0; i < len; ++i) src[i] = px(i);
      int sum[4] = {0, 0, 0, 0};
      auto add = [&](std::uint32_t v, int sign) {
        for (int c = 0; c < 4; ++c) sum[c] += sign * int((v >> (8 * c)) & 0xff);
      };
      // Fills the window for pixel 0. Clamping repeats the edge pixels, so the window holds n
      // samples even at the borders and the divisor stays constant. With radius 3 the first pixel
      // is counted four times.
      for (int i = -radius; i <= radius; ++i) add(src[std::clamp(i, 0, len - 1)], 1);
      const int n = 2 * radius + 1;
      // The window slides by dropping its leftmost sample and adding the next on the right, so the
      // cost per pixel does not grow with the radius.
      for (int i = 0; i < len; ++i) {
        std::uint32_t out = 0;
        // The four bytes are averaged alike, so the channel order does not matter. Premultiplied
        // pixels make this correct for colours with alpha, and an average of bytes fits a byte
        // again.
        for (int c = 0; c < 4; ++c) out |= std::uint32_t(sum[c] / n) << (8 * c);
        px(i) = out;
        add(src[std::clamp(i - radius, 0, len - 1)], -1);
        add(src[std::clamp(i + radius + 1, 0, len - 1)], 1);
      }
    }
  };
  // Repeating the box three times is what brings its square shape close to a Gaussian.
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
  (void)tmp;
  return small.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// Binds each service to its real function. The lambdas capture nothing; `auth` goes to the account
// readers alone.
ResumeServices ResumeServices::real(AuthState* auth) {
  ResumeServices s;
  s.account = AccountReaders::of(auth);
  s.tailor = [](QString token, QString resumeText, QString job) {
    return native::tailorResume(token, resumeText, job);
  };
  s.preview = [](QString json) { return native::previewResume(json); };
  s.renderPdf = [](QString json, QString path) { return native::renderResumePdf(json, path); };
  s.savePath = [](QWidget* context, QString suggested) {
    return pickSaveFile(context, QStringLiteral("Save resume"), suggested, {QStringLiteral("pdf")},
                        QStringLiteral("PDF document"));
  };
  s.confirm = [](QWidget* context, QString title, QString message) {
    return confirmDestructive(context, title, message);
  };
  // The leading :: is needed: inside this class the plain name would find the std::function
  // member, not the free function. The same holds for addResume and deleteSyncedResume.
  s.pickResumeFile = [](ObjectDatabase db, QWidget*) { return ::pickResumeFile(std::move(db)); };
  s.addResume = [](ObjectDatabase db, QString path) { return ::addResume(std::move(db), std::move(path)); };
  // This service and the two below return void, so their tasks are spawned and the caller neither
  // waits for them nor gets a result.
  s.deleteSyncedResume = [](CachedResume r) { engine::spawn(::deleteSyncedResume(std::move(r)), "resume delete"); };
  s.open = [](QString path) { engine::spawn(openWithShell(path), "open saved resume"); };
  s.reveal = [](QString path) { engine::spawn(revealInFileManager(path), "reveal saved resume"); };
  return s;
}

ResumePage::ResumePage(ObjectDatabase db, AuthState* auth, QWidget* parent)
    : ResumePage(std::move(db), ResumeServices::real(auth), parent) {}

// The page passes itself to the flow as the widget that dialogs open over. The flow is built
// before the wizard, which takes a reference to it.
ResumePage::ResumePage(ObjectDatabase db, ResumeServices services, QWidget* parent)
    : QWidget(parent), flow_(std::move(db), std::move(services), this) {
  setFocusPolicy(Qt::NoFocus);
  wizard_ = std::make_unique<ResumeWizardView>(flow_, this);
  // Must be set before show(): the wizard then counts as shown and gets laid out, but no window
  // appears.
  wizard_->setAttribute(Qt::WA_DontShowOnScreen);
  // An off-screen window: closing the main window still ends the program.
  wizard_->setAttribute(Qt::WA_QuitOnClose, false);
  // A page not yet laid out may be tiny, so the wizard starts at 900 by 640 or more; resizeEvent
  // and takeSnapshot later give it the page's own size.
  wizard_->resize(std::max(width(), kCover.minWizardWidth), std::max(height(), kCover.minWizardHeight));
  wizard_->show();
  connect(wizard_.get(), &ResumeWizardView::contentChanged, this, [this] { scheduleSnapshot(); });
  snapshotTimer_.setSingleShot(true);
  snapshotTimer_.setInterval(kCover.snapshotDelayMs);
  connect(&snapshotTimer_, &QTimer::timeout, this, [this] { takeSnapshot(); });
  scheduleSnapshot();
}

ResumePage::~ResumePage() {
  // The wizard's widgets hold pointers into the flow's draft: they go first.
  wizard_.reset();
}

QWidget* ResumePage::wizard() const { return wizard_.get(); }

// ---- the cover ----------------------------------------------------------------------------------

void ResumePage::scheduleSnapshot() {
  // A running timer is not restarted. A burst of changes gives one snapshot, 120 ms after the
  // first of them, and steady changes cannot postpone it forever.
  if (!snapshotTimer_.isActive()) snapshotTimer_.start();
}

void ResumePage::takeSnapshot() {
  // Without an area there is nothing to grab; the previous picture stays.
  if (!wizard_ || width() <= 0 || height() <= 0) return;
  if (wizard_->size() != size()) wizard_->resize(size());
  QImage shot = wizard_->grab().toImage();
  blurred_ = blurred(shot, kCover.blurSigma);
  update();
}

void ResumePage::showEvent(QShowEvent* e) {
  // A page built as it is opened paints its first frame over the blurred wizard already.
  if (blurred_.isNull()) takeSnapshot();
  QWidget::showEvent(e);
}

void ResumePage::resizeEvent(QResizeEvent*) {
  // wizard_ is null before the constructor builds it and once the destructor has reset it. Until
  // the timer fires, the old picture is stretched to the new size.
  if (wizard_) wizard_->resize(size());
  scheduleSnapshot();
}

void ResumePage::changeEvent(QEvent* e) {
  // The picture holds the old colours, so a theme switch needs a new grab.
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) scheduleSnapshot();
  QWidget::changeEvent(e);
}

void ResumePage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(rect());
  p.fillRect(rect(), AppColors::canvas());
  // Before the first snapshot the canvas and the frost alone form the background.
  if (!blurred_.isNull()) p.drawImage(rect(), blurred_);
  const bool dark = relativeLuminance(AppColors::canvas()) < 0.5;
  p.fillRect(rect(), dark ? kFrostOnDark : kFrostOnLight);

  // "COMING SOON" card, sized to its content.
  const CoverLook& s = kCover;
  // The text is at most 380 wide and leaves 32 free on a narrow page: a width of 300 gives 268.
  const double w = std::min(s.maxWidth, double(width()) - s.sideRoom);
  QFont eyebrow(QStringLiteral("Geist"));
  eyebrow.setPixelSize(s.eyebrowPx);
  eyebrow.setWeight(QFont::DemiBold);
  eyebrow.setLetterSpacing(QFont::AbsoluteSpacing, s.eyebrowSpacing);
  QFont title(QStringLiteral("Geist"));
  title.setPixelSize(s.titlePx);
  title.setWeight(QFont::DemiBold);
  title.setLetterSpacing(QFont::AbsoluteSpacing, s.titleSpacing);
  QFont body(QStringLiteral("Geist"));
  body.setPixelSize(s.bodyPx);
  const QString bodyText = QStringLiteral(
      "Rewrite your resume for any job description and export it. It is not ready yet, and it will show up here in an "
      "update.");
  QFontMetricsF bm(body);
  // The height of 1000 is just room to wrap in; the bounding box returns the height really used.
  QRectF bodyBound = bm.boundingRect(QRectF(0, 0, w, s.measureHeight), Qt::AlignHCenter | Qt::TextWordWrap, bodyText);
  // Scales the measured height by 1.5 / 1.25 = 1.2, so 45 measured becomes 54.
  const double bodyH = bodyBound.height() * s.bodyLineHeight / s.fontLineHeight;
  const double total = s.eyebrowHeight + s.eyebrowGap + s.titleHeight + s.titleGap + bodyH;
  // Centres the block. With a body of 54 the total is 14 + 8 + 22 + 8 + 54 = 106, so on a page 640
  // high the eyebrow starts at 267, the title at 289 and the body at 319.
  double y = (height() - total) / 2.0;
  const double x = (width() - w) / 2.0;
  p.setFont(eyebrow);
  p.setPen(AppColors::accent());
  p.drawText(QRectF(x, y, w, s.eyebrowHeight), Qt::AlignCenter, QStringLiteral("COMING SOON"));
  y += s.eyebrowHeight + s.eyebrowGap;
  p.setFont(title);
  p.setPen(AppColors::textPrimary());
  p.drawText(QRectF(x, y, w, s.titleHeight), Qt::AlignCenter, QStringLiteral("Resume tailoring is on its way"));
  y += s.titleHeight + s.titleGap;
  p.setFont(body);
  p.setPen(AppColors::textSecondary());
  p.drawText(QRectF(x, y, w, bodyH), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, bodyText);
}
