// The full-window page shown while nobody is signed in or the account's address is not
// verified: backdrop, brand panel, drag strip, theme toggle, and an animated switcher between
// the sign-in form (keyed by its mode) and the verification view.
#pragma once

#include "components/auth/auth_account.h"
#include "components/auth/auth_backdrop.h"

#include <engine/change_notifier.h>

#include <QPointer>
#include <QPainterPath>
#include <QWidget>

#include <memory>

class AuthState;
class AuthForm;
class BrandPanel;
class Pressable;
class QScrollArea;
class QVariantAnimation;
class VerifyEmail;
class WindowDragArea;

// Holds one child at a time; a new child cross-fades in (260 ms) while sliding up into place.
class AuthSwitcher : public QWidget {
  Q_OBJECT
 public:
  explicit AuthSwitcher(QWidget* parent = nullptr);
  void setChild(QWidget* child, const QString& key, bool animate);
  QWidget* child() const { return child_; }
  const QString& key() const { return key_; }
  bool animating() const;
  // Test seam: the animation at a given progress (0..1).
  void jumpTo(double t);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void place();
  QPointer<QWidget> child_;
  QString key_;
  QPixmap outgoing_;
  double t_ = 1;
  QVariantAnimation* anim_;
  class QGraphicsOpacityEffect* effect_ = nullptr;
};

class AuthPage : public QWidget {
  Q_OBJECT
 public:
  enum class View { signIn, signUp };

  // The program's page, on the account state.
  explicit AuthPage(AuthState& state, QWidget* parent = nullptr);
  // A page on any account (tests), which must outlive the page.
  explicit AuthPage(AuthAccount& account, QWidget* parent = nullptr);
  ~AuthPage() override;

  View view() const { return view_; }
  // Flips sign-in and sign-up (a fresh form).
  void toggleView();

  AuthSwitcher* switcher() const { return switcher_; }
  // The form or the verification view showing now (or none).
  AuthForm* form() const;
  VerifyEmail* verifyView() const;
  Pressable* themeToggle() const { return toggle_; }
  WindowDragArea* dragStrip() const { return drag_; }
  QScrollArea* formScroll() const { return scroll_; }
  BrandPanel* brandPanel() const { return brand_; }
  int backdropBuilds() const { return backdrop_.builds(); }

  // Re-reads the colour set of the palette in force (a theme switch).
  void restyle();
  // Logs where the face's controls are in window coordinates (category vantrelle.signin, info).
  void reportLayout();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void build();
  void followAccount(bool animate);
  QString wantedKey() const;

  std::unique_ptr<AuthAccount> owned_;
  AuthAccount& account_;
  View view_ = View::signIn;
  AuthSwitcher* switcher_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  BrandPanel* brand_ = nullptr;
  WindowDragArea* drag_ = nullptr;
  Pressable* toggle_ = nullptr;
  QWidget* row_ = nullptr;
  AuthBackdropCache backdrop_;
  // What the page's frames draw at its size, made when the page is shown or resized.
  void prepareFrames();
  // The page's rounded outline and the thin frame ring outside it, for the size they were made at:
  // made before the first frame, as the ring's subtraction of two outlines costs milliseconds.
  void makeOutline();
  QSize outlineSize_;
  QPainterPath outline_, frameRing_;
  engine::ListenerGuard accountListener_;
  QPointer<PaletteScope> scope_;
  engine::ChangeNotifier::ListenerId paletteListener_ = 0;
  const AppPalette* palette_ = nullptr;
};
