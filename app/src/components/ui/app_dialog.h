// The dialog card, the route that shows a dialog over the current page, and the two ready-made
// dialogs. Dialogs are overlays inside the one window; showing one gives a task that completes
// with the dialog's result when its route leaves the stack (no nested event loop).
#pragma once

#include "components/ui/dialog_card.h"
#include "components/ui/navigator.h"
#include "theme.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QTransform>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;
class TextView;
class DialogCloseButton;

struct AppDialogProps {
  QString title{};
  QString message{};
  QWidget* body = nullptr;          // optional, under the message
  std::vector<QWidget*> actions{};  // left to right; none: no actions row
  QWidget* footer = nullptr;        // optional, at the left of the actions row
  std::function<void()> onClose{};  // the close button's action; absent: shown disabled
  double width = 420;
  const AppPalette* palette = nullptr;  // else AppColors::active()
};

class AppDialog : public DialogCard {
  Q_OBJECT
 public:
  explicit AppDialog(AppDialogProps props, QWidget* parent = nullptr);
  // The owner rebuilds the card; body, actions and footer it no longer passes are deleted.
  void rebuild(AppDialogProps props);
  const AppDialogProps& props() const { return props_; }
  DialogCloseButton* closeButton() const { return close_; }
  // Whether the actions row is shown.
  bool hasActionsRow() const;

  double maxCardWidth() const override { return props_.width; }
  QColor shadowColor() const override;
  bool opaqueBox() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const AppPalette& pal() const;
  AppDialogProps props_;
  QVBoxLayout* column_;
  TextView* title_;
  TextView* message_;
  DialogCloseButton* close_;
  QWidget* actionsRow_ = nullptr;
};

// The modal route of a dialog: a black backdrop at 60 %, the card centred in a vertical scroll
// area with 24 px margins, a fade and scale from 0.97 on entry and the reverse on exit.
class DialogRoute : public Route {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(DialogRoute&)>;
  DialogRoute(const Builder& builder, bool dismissible);
  bool dismissible() const { return dismissible_; }
  // The backdrop's black at full transition (0.6 unless set).
  void setBarrierOpacity(double opacity) { barrierOpacity_ = opacity; }
  // How the card comes in: scaled up from `fromScale` (0.97 unless set) about its centre while it
  // fades in, and moved down by `slide` logical pixels to its place (none unless set).
  void setEntrance(double fromScale, double slide) {
    fromScale_ = fromScale;
    slide_ = slide;
  }
  // The card's area in route coordinates.
  QRect cardRect() const;
  double transition() const { return t_; }
  // Where the card is drawn now, in route coordinates (identity once it has come in).
  QTransform cardTransform() const { return entranceTransform(QRectF(cardRect()).center(), t_, fromScale_, slide_); }
  static QTransform entranceTransform(QPointF centre, double t, double fromScale, double slide);

 protected:
  void didPush() override;
  void playExit(std::function<void()> done) override;
  void layoutContent() override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void animateTo(double target, std::function<void()> done);
  void barrierTap();
  QScrollArea* scroll_;
  QWidget* holder_;
  QPointer<QWidget> card_;
  bool dismissible_;
  double barrierOpacity_ = 0.6;
  double fromScale_ = 0.97;
  double slide_ = 0;
  double t_ = 0;
  class QVariantAnimation* anim_ = nullptr;
  // The card's height animates to a new content size over 180 ms.
  class QVariantAnimation* sizeAnim_ = nullptr;
  int cardHeight_ = -1;   // the content height laid out last
  int shownHeight_ = -1;  // the height showing now
  class CardTransitionEffect* effect_ = nullptr;
};

// Shows the builder's dialog over the current page of `context`'s window. The builder receives
// the dialog's route: the dialog closes itself with `route.pop(result)`.
template <typename T>
QCoro::Task<std::optional<T>> showAppDialog(QWidget* context, DialogRoute::Builder builder, bool dismissible = true) {
  Navigator* nav = Navigator::of(context);
  auto* route = new DialogRoute(builder, dismissible);
  std::optional<T> r = co_await nav->pushFor<T>(route);
  co_return r;
}

// A notice with "OK"; completes when it closes.
QCoro::Task<void> showNoticeDialog(QWidget* context, QString title, QString message,
                                   const AppPalette* palette = nullptr);

// A question with "Cancel" and "Delete"; true only when the user pressed "Delete".
QCoro::Task<bool> confirmDestructive(QWidget* context, QString title, QString message);
