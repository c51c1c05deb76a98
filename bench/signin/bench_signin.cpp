// The sign-in page's backdrop painted at 1240 x 820 (built once, then copied on every repaint),
// and every frame of a face switch (sign-in to sign-up) rendered whole. Baseline, same run: a
// plain fill of the same size, as the bare window paints it.
#include "bench_stats.h"
#include "components/auth/auth_backdrop.h"
#include "components/auth/auth_page.h"
#include "components/auth/auth_site.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A signed-out account whose actions finish at once and change nothing, so the page is timed
// without any network or keyring work behind it.
class NoAccount : public AuthAccount {
 public:
  // Handed out by reference from changes(), so the account must outlive whatever listens to it;
  // nothing here notifies through it.
  engine::ChangeNotifier n;
  engine::ChangeNotifier& changes() override { return n; }
  std::optional<AccountUser> user() const override { return std::nullopt; }
  QCoro::Task<void> signIn(QString, QString) override { co_return; }
  QCoro::Task<void> signUp(QString, QString, QString, QString) override { co_return; }
  QCoro::Task<void> sendPasswordReset(QString) override { co_return; }
  QCoro::Task<void> signInWithBrowser() override { co_return; }
  QCoro::Task<bool> refreshVerification() override { co_return false; }
  QCoro::Task<void> sendVerificationEmail() override { co_return; }
  QCoro::Task<void> signOut() override { co_return; }
};

using bench_support::median;
// Times each call of f on its own and returns n values in milliseconds. A QPainter made inside f
// is also destroyed there, so its set-up and end are part of the sample.
template <typename F>
std::vector<double> timesOf(int n, F f) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    QElapsedTimer t;
    t.start();
    f();
    out.push_back(t.nsecsElapsed() / 1e6);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. A platform
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  registerAppFonts();
  const QSize size(1240, 820);
  QImage target(size, QImage::Format_ARGB32_Premultiplied);

  const std::vector<double> fill = timesOf(50, [&] {
    QPainter p(&target);
    p.fillRect(QRect(QPoint(), size), QColor(24, 24, 27));
  });
  for (const AppPalette* palette : {&AppPalette::light(), &AppPalette::dark()}) {
    const AuthSite& site = authSiteFor(*palette);
    // Calls the painting function directly, past the cache, so each of the 20 samples pays for a
    // whole build.
    const std::vector<double> build = timesOf(20, [&] {
      QPainter p(&target);
      paintAuthBackdrop(p, size, site);
    });
    AuthBackdropCache cache;
    // Fills the cache outside the timing; otherwise the first of the 50 repaints would include the
    // build.
    cache.image(size, site, 1.0);
    const std::vector<double> repaint = timesOf(50, [&] {
      QPainter p(&target);
      p.drawImage(QPoint(), cache.image(size, site, 1.0));
    });
    std::printf(
        "backdrop %-5s built %6.2f ms, repainted from cache %6.2f ms (target <= 4 ms); plain fill %5.2f ms: %.2fx\n",
        palette == &AppPalette::dark() ? "dark" : "light", median(build), median(repaint), median(fill),
        median(repaint) / std::max(1e-6, median(fill)));
  }

  // Set before the page is constructed, so it is built under the light palette.
  AppColors::setActive(AppPalette::light());
  NoAccount account;
  AuthPage page(account);
  page.resize(size);
  page.show();
  QCoreApplication::processEvents();
  QImage frame(size, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> frames;
  for (int run = 0; run < 6; ++run) {
    page.toggleView();
    QCoreApplication::processEvents();
    // Steps through fixed positions, 0, 0.0625 and so on to 1, instead of waiting for an
    // animation. That makes 17 frames a run and 102 over the six runs, so the vector is never
    // empty when its maximum is read below.
    for (int i = 0; i <= 16; ++i) {
      page.switcher()->jumpTo(i / 16.0);
      QElapsedTimer t;
      t.start();
      // Draws the page and its child widgets into the image at once, without waiting for a paint
      // event. The jump to the position came before the timer started and is not counted.
      page.render(&frame);
      frames.push_back(t.nsecsElapsed() / 1e6);
    }
  }
  std::printf(
      "face switch: %zu frames rendered whole, median %.2f ms, worst %.2f ms (target <= 16 ms); plain fill %.2f ms: "
      "%.2fx\n",
      frames.size(), median(frames), *std::max_element(frames.begin(), frames.end()), median(fill),
      median(frames) / std::max(1e-6, median(fill)));
  return 0;
}
