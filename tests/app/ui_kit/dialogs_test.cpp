// Dialogs as overlay routes of the one window: how they close and what their tasks complete with,
// the route stack itself, the dialog card and the step dialog.
#include "components/ui/app_dialog.h"
#include "components/ui/dialog_close_button.h"
#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "components/ui/menu_flyout.h"
#include "components/ui/navigator.h"
#include "components/ui/popup_route.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/step_dialog.h"
#include "fonts_icons.h"
#include "theme.h"

#include <engine/host_view.h>
#include <engine/task.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <test_loop.h>

#include <QApplication>
#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <cmath>

using testing_support::spin;
using testing_support::waitUntil;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own window and an
// empty route stack. Tests that loop over cases share one window and have to leave it clean
// between passes.
class Dialogs : public ::testing::Test {
 protected:
  // The light palette is fixed here because later tests compare colours with the active one. The
  // window is made active because the tests send keys to QApplication::focusWidget(), which needs
  // an active window.
  void SetUp() override {
    registerAppFonts();
    AppColors::setActive(AppPalette::light());
    window.resize(900, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // window that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  Navigator* nav() { return Navigator::of(&window); }
  // Null when the top route is of another kind, such as a plain page.
  DialogRoute* topDialog() { return qobject_cast<DialogRoute*>(nav()->top()); }
  // Waits until the top dialog has finished its entry.
  DialogRoute* shown() {
    // EXPECT is used since ASSERT only compiles in functions returning void. After a timeout the
    // function still returns, possibly with null, so a caller that must not crash checks the
    // result.
    EXPECT_TRUE(waitUntil([&] { return topDialog() && topDialog()->transition() >= 1.0; }));
    return topDialog();
  }
  // Searches the whole subtree and takes the first button with exactly this label. A missing label
  // gives null.
  static PremiumButton* button(QWidget* root, const QString& label) {
    for (auto* b : root->findChildren<PremiumButton*>())
      if (b->props().label == label) return b;
    return nullptr;
  }
  QWidget window;
};

// Starts a detached task that records its result.
template <typename T>
std::shared_ptr<std::optional<T>> record(QCoro::Task<T> task) {
  // The slot is shared by the caller and the coroutine, so either may let go first. While it holds
  // nullopt the task is still running. For a task that itself yields an optional, the outer level
  // means "finished" and the inner one means "has a result".
  auto out = std::make_shared<std::optional<T>>();
  // The lambda captures nothing and takes both values as parameters. Parameters are moved into the
  // coroutine frame, while captures would live in this temporary closure, which is gone once the
  // statement ends, long before the task resumes.
  engine::spawn([](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<void> {
    *o = co_await std::move(t);
  }(std::move(task), out));
  return out;
}

// Builds a card with two ways out: OK pops the route with "ok", the close button pops it without a
// value. Tests tell the two apart by the awaited optional.
DialogRoute::Builder cardWith(QString title) {
  return [title = std::move(title)](DialogRoute& route) -> QWidget* {
    // The button callbacks hold the route weakly, so a callback that fires after the route is
    // deleted does nothing.
    QPointer<DialogRoute> r(&route);
    auto* ok = new PremiumButton({.onPressed =
                                      [r] {
                                        if (r) r->pop(QString("ok"));
                                      },
                                  .label = "OK"});
    return new AppDialog({.title = title, .message = "Message", .actions = {ok}, .onClose = [r] {
                            if (r) r->pop();
                          }});
  };
}

TEST_F(Dialogs, ConfirmDestructiveIsTrueOnlyForDelete) {
  enum class Act { backdrop, cancel, close, escape, del };
  // One entry for each way to leave the dialog. Four of them must give false, so anything but an
  // explicit Delete counts as a refusal.
  const struct {
    const char* what;
    Act act;
    bool expected;
  } cases[] = {
      {"backdrop", Act::backdrop, false}, {"Cancel", Act::cancel, false}, {"close button", Act::close, false},
      {"Escape", Act::escape, false},     {"Delete", Act::del, true},
  };
  for (const auto& c : cases) {
    auto result = record(confirmDestructive(&window, "Delete session?", "This cannot be undone."));
    DialogRoute* route = shown();
    ASSERT_NE(route, nullptr) << c.what;
    switch (c.act) {
      case Act::backdrop:
        // The point is close to the window's corner, off the centred card, so the route itself
        // gets the click as a backdrop tap.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
        break;
      case Act::cancel:
        QTest::mouseClick(button(route, "Cancel"), Qt::LeftButton);
        break;
      case Act::close:
        QTest::mouseClick(route->findChild<AppDialog*>()->closeButton(), Qt::LeftButton);
        break;
      case Act::escape:
        // The key goes to whatever has the focus, as a real key press would, so this also relies
        // on the dialog having taken the focus when it opened.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        break;
      case Act::del:
        QTest::mouseClick(button(route, "Delete"), Qt::LeftButton);
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); })) << c.what;
    // The first star goes through the shared pointer, the second through the optional that marks
    // completion.
    EXPECT_EQ(**result, c.expected) << c.what;
    // The result can arrive before the dialog has left the screen. Waiting for the navigator to
    // hide gives the next case an empty stack, so shown() can't pick up the old dialog.
    EXPECT_TRUE(waitUntil([&] { return !nav()->isVisible(); })) << c.what;
  }
}

TEST_F(Dialogs, ResultOfTheDialogsOwnButtonReachesTheAwaitingTask) {
  auto result = record(showAppDialog<QString>(&window, cardWith("Pick")));
  DialogRoute* route = shown();
  QTest::mouseClick(button(route, "OK"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
  // The recorded value is an optional itself: "ok" came from the button, while nullopt would mean
  // the dialog was dismissed.
  EXPECT_EQ(**result, std::optional<QString>("ok"));
}

TEST_F(Dialogs, NonDismissibleDialogIgnoresBackdropAndEscape) {
  auto result = record(showAppDialog<QString>(&window, cardWith("Stay"), /*dismissible=*/false));
  DialogRoute* route = shown();
  QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  // Nothing is expected to happen, so there is no condition to wait for. The loop runs for a short
  // while to give an unwanted close the chance to show up.
  spin(50);
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(topDialog(), route);
  // Clicks on the card itself are no backdrop taps either.
  QTest::mouseClick(route, Qt::LeftButton, {}, route->cardRect().center());
  EXPECT_EQ(topDialog(), route);
  // The flag stops only the user's dismissal. Code can still pop the route, and a pop without a
  // value reaches the task as nullopt.
  route->pop();
  ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
  EXPECT_EQ(**result, std::nullopt);
}

TEST_F(Dialogs, NoticeCompletesOnOkAndUsesTheGivenPalette) {
  // The awaited notice yields no value, and the recorder needs a type it can put in an optional,
  // so this wrapper returns true once the notice is over. The window is passed as a parameter for
  // the same reason as in record().
  auto done = record([](QWidget* w) -> QCoro::Task<bool> {
    co_await showNoticeDialog(w, "Couldn't start the session", "Check your connection.", &AppPalette::hud());
    co_return true;
  }(&window));
  DialogRoute* route = shown();
  auto* card = route->findChild<AppDialog*>();
  ASSERT_NE(card, nullptr);
  // Palettes are compared by address: card and button must point at the very object that was
  // passed in, not at an equal copy.
  EXPECT_EQ(card->props().palette, &AppPalette::hud());
  EXPECT_EQ(button(route, "OK")->props().palette, &AppPalette::hud());
  EXPECT_EQ(button(route, "OK")->props().variant, PremiumButtonVariant::secondary);
  QTest::mouseClick(button(route, "OK"), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return done->has_value(); }));
}

TEST_F(Dialogs, RemovedRoutesStillCompleteTheirTasks) {
  // Three routes of two kinds are stacked, each with a pending task, so the replacement below has
  // to end tasks for covered routes as well as for the top one.
  auto page = record(nav()->push(new Route(Route::Kind::page, new QWidget())));
  auto first = record(showAppDialog<QString>(&window, cardWith("One")));
  auto second = record(showAppDialog<QString>(&window, cardWith("Two")));
  ASSERT_EQ(nav()->routes().size(), 3u);
  // A live session replaces the whole stack: every route leaves and every task ends.
  auto live = record(
      nav()->pushAndRemoveUntil(new Route(Route::Kind::page, new QWidget()), [](const Route*) { return false; }));
  // The predicate says which route to stop at. It is false for each of them, so none of the three
  // survives, and the dialogs' tasks end with nullopt as if dismissed.
  ASSERT_TRUE(waitUntil([&] { return page->has_value() && first->has_value() && second->has_value(); }));
  EXPECT_EQ(**first, std::nullopt);
  EXPECT_EQ(**second, std::nullopt);
  EXPECT_EQ(nav()->routes().size(), 1u);
  // The new page is still on the stack, so the task that pushed it must stay pending.
  EXPECT_FALSE(live->has_value());
  // Removing the last route, as tearing the window down does, ends the last task too.
  nav()->removeRoute(nav()->top(), QString("gone"));
  ASSERT_TRUE(waitUntil([&] { return live->has_value(); }));
  // An untyped push yields std::any. The cast throws if the stored type is not exactly QString, so
  // it checks the type along with the text.
  EXPECT_EQ(std::any_cast<QString>(**live), "gone");
}

TEST_F(Dialogs, AStackEmptiedWithoutExitsHidesTheNavigator) {
  // Without its exit, a removed dialog leaves nothing over the page that would take its clicks.
  for (bool oneRoute : {false, true}) {
    // The returned slot is dropped on purpose. The coroutine keeps its own reference, so it can
    // still store its result later.
    record(showAppDialog<QString>(&window, cardWith("Leaving")));
    ASSERT_NE(shown(), nullptr);
    ASSERT_TRUE(nav()->isVisible());
    if (oneRoute)
      nav()->removeRoute(nav()->top());
    else
      nav()->removeUntil([](const Route*) { return false; });
    // Both checks run straight after the removal with no loop in between, so the navigator has to
    // hide within the call itself.
    EXPECT_TRUE(nav()->routes().empty());
    EXPECT_FALSE(nav()->isVisible()) << (oneRoute ? "removeRoute" : "removeUntil");
  }
}

TEST(NavigatorOf, OverlaysLiveInTheHostViewOfTheWindow) {
  // No fixture is used, since this test has to destroy the window itself while a push is still
  // being awaited. The raw pointers below belong to their Qt parents and go with it.
  auto window = std::make_unique<QWidget>();
  auto* view = new engine::HostView(window.get());
  auto* page = new QWidget(view);
  auto* control = new QWidget(page);
  Navigator* nav = Navigator::of(control);
  ASSERT_NE(nav, nullptr);
  // The lookup began at a control two levels down, yet the navigator was placed in the host view
  // rather than in the page or the window.
  EXPECT_EQ(nav->parentWidget(), view);
  EXPECT_EQ(Navigator::of(page), nav);  // one per host
  // Inside a navigator, its own routes find it first.
  auto* inner = new Navigator(page);
  auto* route = new Route(Route::Kind::page, new QWidget());
  engine::spawn([](Navigator* n, Route* r) -> QCoro::Task<void> { co_await n->push(r); }(inner, route));
  // Walking up from the content meets the inner navigator before the host view's one, so nested
  // routes push onto their own stack.
  EXPECT_EQ(Navigator::of(route->content()), inner);
  // The window goes with its routes; the task that pushed one ends on the loop.
  window.reset();
  spin(20);
}

TEST_F(Dialogs, NavigatorStackOperations) {
  // Lists the stack from bottom to top, so "a,b,c" means c is on top.
  auto names = [&] {
    QStringList out;
    for (Route* r : nav()->routes()) out << r->objectName();
    return out.join(',');
  };
  // The object name is the page's identity in this test, both for the listing and for the removal
  // predicate.
  auto page = [](const char* name) {
    auto* r = new Route(Route::Kind::page, new QWidget());
    r->setObjectName(name);
    return r;
  };
  auto a = record(nav()->push(page("a")));
  auto b = record(nav()->push(page("b")));
  auto c = record(nav()->push(page("c")));
  EXPECT_EQ(names(), "a,b,c");
  // Pages under the top page stay alive but hidden.
  EXPECT_FALSE(nav()->routes()[0]->isVisible());
  EXPECT_TRUE(nav()->routes()[2]->isVisible());
  // Replacing swaps only the top: c leaves and its task gets "replaced", while d gets a pending
  // task of its own.
  auto d = record(nav()->replace(page("d"), QString("replaced")));
  EXPECT_EQ(names(), "a,b,d");
  // Goes down from the top and stops at the first match: d and b are removed, a stays and becomes
  // visible again.
  nav()->removeUntil([](const Route* r) { return r->objectName() == "a"; });
  EXPECT_EQ(names(), "a");
  EXPECT_TRUE(nav()->routes()[0]->isVisible());
  EXPECT_TRUE(nav()->pop(QString("done")));
  // The previous pop took the last route, so this one finds nothing to remove and reports false.
  EXPECT_FALSE(nav()->pop());
  ASSERT_TRUE(waitUntil([&] { return a->has_value() && b->has_value() && c->has_value() && d->has_value(); }));
  EXPECT_EQ(std::any_cast<QString>(**c), "replaced");
  EXPECT_EQ(std::any_cast<QString>(**a), "done");
  // b was removed without a result, so its task completes with an empty std::any. Completed and
  // carrying a value are separate things here.
  EXPECT_FALSE((**b).has_value());
  EXPECT_TRUE(waitUntil([&] { return !nav()->isVisible(); }));
}

TEST_F(Dialogs, FocusStaysInsideTheDialogAndReturnsAfterIt) {
  auto* outside = new PremiumButton({.onPressed = [] {}, .label = "Outside"}, &window);
  outside->show();
  outside->setFocus(Qt::TabFocusReason);
  auto result = record(confirmDestructive(&window, "Delete?", "Sure?"));
  DialogRoute* route = shown();
  QList<QWidget*> seen;
  // Three stops and six Tabs make two full rounds, enough to show that the focus wraps around
  // instead of leaving for the button outside.
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    seen << QApplication::focusWidget();
  }
  for (QWidget* w : seen) EXPECT_TRUE(route->isAncestorOf(w));
  // Close button, Cancel, Delete, then around again.
  EXPECT_EQ(seen[0], route->findChild<AppDialog*>()->closeButton());
  EXPECT_EQ(seen[1], button(route, "Cancel"));
  EXPECT_EQ(seen[2], button(route, "Delete"));
  EXPECT_EQ(seen[3], seen[0]);
  // After two rounds the focus is on Delete again, so Space presses the button that really holds
  // it.
  QTest::keyClick(seen[2], Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
  EXPECT_TRUE(**result);
  EXPECT_EQ(QApplication::focusWidget(), outside);
}

// A popup opens on its side of the anchor, on the other side when it fits only there, lined up
// with the anchor's edge and kept off the area's edges.
TEST(PopupPlacement, OpensOnTheSideWithRoomAndStaysInside) {
  using Side = PopupPlacement::Side;
  using Edge = PopupPlacement::Edge;
  // With the default margin of 8, a box 200 wide can start anywhere from x = 8 to x = 800 - 8 -
  // 200 = 592.
  const QRect area(0, 0, 800, 600);
  // Take the second case: below would start at 500 + 30 + 6 = 536 and end at 686, past 600, so it
  // flips to 500 - 6 - 150 = 344. In the third, a height of 400 fits on neither side, so it stays
  // on the requested one at 286 and runs over the bottom. In the last, 450 + 150 is exactly 600,
  // which still fits only because the margin is 0.
  const struct {
    const char* name;
    QRect anchor;
    PopupPlacement placement;
    QPoint at;
    // Cases that leave the size out get this one; only the case with room on neither side needs a
    // taller box.
    QSize box = {200, 150};
  } cases[] = {
      {"below, room below", {100, 100, 80, 30}, {.side = Side::below, .gap = 6}, {100, 136}},
      {"below, near the bottom: above", {100, 500, 80, 30}, {.side = Side::below, .gap = 6}, {100, 344}},
      {"below, room on neither side: below", {100, 250, 80, 30}, {.side = Side::below}, {100, 286}, {200, 400}},
      {"above, room above", {100, 400, 80, 30}, {.side = Side::above, .gap = 8}, {100, 242}},
      {"above, near the top: below", {100, 20, 80, 30}, {.side = Side::above, .gap = 8}, {100, 58}},
      {"right edge lined up", {300, 100, 80, 30}, {.edge = Edge::right}, {180, 136}},
      {"right edge near the left side", {10, 100, 80, 30}, {.edge = Edge::right}, {8, 136}},
      {"left edge near the right side", {700, 100, 80, 30}, {}, {592, 136}},
      {"no margin: to the very bottom", {100, 420, 80, 26}, {.gap = 4, .margin = 0}, {100, 450}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect placed = placePopup(area, c.anchor, c.box, c.placement);
    EXPECT_EQ(placed.topLeft(), c.at);
    EXPECT_EQ(placed.size(), c.box);
  }
}

// The menu flyout near the window's bottom opens above its button; Esc closes it and gives the focus
// back to the button, a click outside closes it too, a click inside does not.
TEST_F(Dialogs, MenuFlyoutFlipsNearTheBottomAndGivesTheFocusBack) {
  auto* button = new PremiumButton({.onPressed = [] {}, .label = "More"}, &window);
  button->setFocusPolicy(Qt::StrongFocus);
  // The window is 700 high. At 40 the button ends at 80 with plenty of room below; at 640 it ends
  // at 680, leaving 20 pixels, too few for two entries.
  for (const int top : {40, 640}) {
    SCOPED_TRACE(top);
    button->setGeometry(700, top, 120, 40);
    button->show();
    button->setFocus();
    ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); }));
    MenuFlyoutRoute* menu = showMenuFlyout(button, {{.label = "Rename", .onChosen = [] {}},
                                                    {.label = "Delete", .onChosen = [] {}, .danger = true}});
    ASSERT_TRUE(waitUntil([&] { return menu->isActive() && menu->box()->isVisible(); }));
    const QRect box = menu->box()->geometry();
    // The button and the menu have different parents, so the button's position goes through global
    // coordinates into the menu's own before the two rectangles are compared.
    const QRect anchor(menu->mapFromGlobal(button->mapToGlobal(QPoint(0, 0))), button->size());
    if (top < 100)
      EXPECT_GT(box.top(), anchor.bottom());
    else
      EXPECT_LT(box.bottom(), anchor.top());
    EXPECT_LE(box.bottom(), menu->height());
    EXPECT_EQ(box.right(), anchor.right());
    // The click is sent to the route at the box's centre, not to the box widget, so the route has
    // to work out for itself that the point is no outside click.
    QTest::mouseClick(menu, Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(menu->isActive()) << "a click on the box closed it";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The route is inactive and the focus is back as soon as the key is handled, with no waiting.
    EXPECT_FALSE(menu->isActive());
    EXPECT_TRUE(button->hasFocus());
  }
  MenuFlyoutRoute* menu = showMenuFlyout(button, {{.label = "Rename", .onChosen = [] {}}});
  ASSERT_TRUE(waitUntil([&] { return menu->isActive(); }));
  // The box is lined up with the button at the right side of the window, so a point near the top
  // left corner is well outside it.
  QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(menu->isActive());
  delete button;
}

TEST_F(Dialogs, CardWithoutActionsOrCloseAction) {
  auto* footer = new QWidget();
  AppDialog card({.title = "T", .message = "M", .footer = footer});
  EXPECT_FALSE(card.hasActionsRow());
  // The card is never shown, so isVisible() would be false in both halves of the test.
  // isVisibleTo() asks whether the footer would appear if the card did.
  EXPECT_FALSE(footer->isVisibleTo(&card));
  EXPECT_FALSE(card.closeButton()->isEnabled());
  EXPECT_EQ(card.closeButton()->iconColor(), AppColors::textMuted());
  // The same footer widget is handed in again, so it must outlive the rebuild. Having an action is
  // what brings out the row and the footer with it, and having onClose enables the close button.
  card.rebuild(
      {.title = "T", .message = "M", .actions = {new PremiumButton({.label = "Go"})}, .footer = footer, .onClose = [] {
       }});
  EXPECT_TRUE(card.hasActionsRow());
  EXPECT_TRUE(footer->isVisibleTo(&card));
  EXPECT_TRUE(card.closeButton()->isEnabled());
  // The tolerance of 0.01 is wider than one step of an 8-bit alpha, about 0.004, so rounding in
  // the colour does not matter.
  EXPECT_NEAR(AppDialog({.palette = &AppPalette::light()}).shadowColor().alphaF(), 0.14, 0.01);
  EXPECT_NEAR(AppDialog({.palette = &AppPalette::dark()}).shadowColor().alphaF(), 0.48, 0.01);
}

TEST_F(Dialogs, TallCardScrollsWithMarginsAndNarrowWindowsNarrowIt) {
  window.resize(400, 300);
  auto result = record(showAppDialog<bool>(&window, [](DialogRoute&) -> QWidget* {
    auto* body = new QWidget();
    body->setMinimumHeight(900);
    return new AppDialog({.title = "Tall", .message = "M", .body = body, .width = 560});
  }));
  DialogRoute* route = shown();
  const QRect card = route->cardRect();
  // The card asks for 560 but gets what the window leaves after 24 pixels on either side: 400 - 48
  // = 352.
  EXPECT_EQ(card.width(), 400 - 48);
  EXPECT_EQ(card.top(), 24);
  EXPECT_GT(card.height(), 900);
  auto* area = route->findChild<QAbstractScrollArea*>();
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->verticalScrollBar()->maximum() > 0);
  // The scrolled content is the card plus 24 above and 24 below, and the view is 300 high. A card
  // of 1000 would give a range of 1000 + 48 - 300 = 748, enough to bring the lower margin into
  // view.
  EXPECT_EQ(area->verticalScrollBar()->maximum(), card.height() + 48 - 300);
  route->pop();
}

TEST_F(Dialogs, CardGrowsToNewContentOverItsSizeTransition) {
  // The builder fills this in through the reference capture, so it is usable only once the dialog
  // has been built; shown() below makes sure of that.
  QPointer<AppDialog> card;
  auto result = record(showAppDialog<bool>(&window, [&](DialogRoute&) -> QWidget* {
    card = new AppDialog({.title = "Sign in", .message = "Use your account.", .onClose = [] {}});
    return card;
  }));
  DialogRoute* route = shown();
  const int before = route->cardRect().height();
  auto* error = new QWidget();
  error->setFixedHeight(120);
  card->rebuild({.title = "Sign in", .message = "Use your account.", .body = error, .onClose = [] {}});
  // The box starts from its old size and moves only as the transition's frames come (however late
  // a busy machine delivers them), never past the new size.
  EXPECT_EQ(int(card->boxRect().height()), before);
  // The new body adds its own 120 and another 22 pixels that come with it, so a card of 200 would
  // end at 342.
  const int after = before + 22 + 120;
  int most = before;
  EXPECT_TRUE(waitUntil(
      [&] {
        // The largest height is kept over all polls, so an overshoot that settles back before the
        // end is still caught.
        most = std::max(most, int(card->boxRect().height()));
        // The widget's height and the drawn box are separate values, and the transition is over
        // only when both have reached the new size.
        return card->height() == after && card->boxRect().height() == after;
      },
      5000))
      << card->height() << " " << card->boxRect().height();
  EXPECT_LE(most, after);
  route->pop();
}

TEST_F(Dialogs, AnEntranceScalesAndSlidesTheCardIntoPlace) {
  struct Case {
    const char* name;
    std::optional<std::pair<double, double>> entrance;  // none: the stock one
    // The values expected at the start of the entry. For the stock case they are written out here,
    // since the route is given none.
    double fromScale, slide;
  };
  for (const Case& c :
       {Case{"stock", std::nullopt, 0.97, 0}, Case{"scaled from 0.98, 12 down", {{0.98, 12}}, 0.98, 12}}) {
    SCOPED_TRACE(c.name);
    auto* route = new DialogRoute(cardWith("Entrance"), true);
    // Set before the push, because the entry starts with it. This is also why the test builds the
    // route itself instead of calling showAppDialog.
    if (c.entrance) route->setEntrance(c.entrance->first, c.entrance->second);
    auto pushing = record(nav()->pushFor<QString>(route));
    // Waits for the entry to be under way, so that the checks below see a card in motion and not
    // its starting state.
    ASSERT_TRUE(waitUntil([&] { return route->transition() > 0.05; }, 2000));
    // Part way in: the card's top edge is drawn lower and its width narrower than at rest.
    const double t = route->transition();
    const QRectF card(route->cardRect());
    const QRectF drawn = route->cardTransform().mapRect(card);
    // The scale runs linearly from its start to 1. Halfway, a start of 0.98 gives 0.99, and 6 of
    // the 12 pixels of slide remain.
    const double s = c.fromScale + (1 - c.fromScale) * t;
    EXPECT_NEAR(drawn.width(), card.width() * s, 0.01);
    // The card shrinks about its centre and is then moved down. With a height of 200 at half way,
    // the top is 99 above the centre plus 6 of slide, so 7 pixels lower than at rest.
    EXPECT_NEAR(drawn.top(), card.center().y() - card.height() / 2 * s + (1 - t) * c.slide, 0.01);
    EXPECT_NEAR(drawn.center().x(), card.center().x(), 0.01);
    ASSERT_TRUE(waitUntil([&] { return route->transition() >= 1.0; }));
    // At rest the transform must be exactly the identity, not merely close to it.
    EXPECT_TRUE(route->cardTransform().isIdentity());
    route->pop();
    ASSERT_TRUE(waitUntil([&] { return pushing->has_value(); }));
  }
}

// An opaque card holding a see-through spot; it counts how often the route asks for its shadow.
class CountingCard : public DialogCard {
 public:
  CountingCard() {
    spot = new QWidget(this);  // draws nothing: each repaint shows what lies behind it
    // Well inside the 433 by 240 card and away from its rounded corners, so the card lies behind
    // the whole spot.
    spot->setGeometry(120, 90, 60, 12);
  }
  QSize sizeHint() const override { return {433, 240}; }
  double maxCardWidth() const override { return 433; }
  QColor shadowColor() const override {
    ++shadowRequests;
    return kit_style::dialogShadow(AppColors::active());
  }
  // Tells the route that the box hides everything behind it. The paint below has to keep that
  // promise everywhere but at the rounded corners.
  bool opaqueBox() const override { return true; }
  QWidget* spot;
  // Mutable because the count goes up inside a const override.
  mutable int shadowRequests = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintBox(p, QRectF(rect()), cardRadius(), AppColors::active().surfaceHigh, AppColors::active().border, 1);
  }
};

// Repaints of see-through content inside a dialog at rest: the card covers them, so the backdrop
// and the card's shadow are not painted again, and the screen stays as it was.
TEST_F(Dialogs, RepaintsInsideTheCardLeaveTheBackdropAndShadowAlone) {
  CountingCard* card = nullptr;
  auto* route = new DialogRoute([&card](DialogRoute&) -> QWidget* { return card = new CountingCard; }, true);
  auto pushing = record(nav()->pushFor<QString>(route));
  ASSERT_TRUE(shown());
  ASSERT_TRUE(card);
  // Lets repaints left over from the entry finish, so they don't raise the count after it has been
  // read.
  spin(100);

  // Reads the pixels already on screen. QWidget::grab() would paint the widgets anew and so
  // disturb the very count being checked.
  auto screen = [&] { return window.screen()->grabWindow(window.winId()).toImage(); };
  const QImage before = screen();
  const int asked = card->shadowRequests;
  for (int i = 0; i < 3; ++i) {
    card->spot->update();
    // Qt merges updates that are still pending, so the loop runs after each one to get three
    // separate repaints.
    spin(30);
  }
  EXPECT_EQ(card->shadowRequests, asked);
  EXPECT_EQ(screen(), before);

  // A repaint over the card's rounded corner shows the backdrop and shadow, drawn as before.
  card->update(QRect(0, 0, 6, 6));
  spin(30);
  // Shows that the counter does react when the shadow is needed, which gives the unchanged count
  // above its meaning.
  EXPECT_GT(card->shadowRequests, asked);
  EXPECT_EQ(screen(), before);
  route->pop();
  ASSERT_TRUE(waitUntil([&] { return pushing->has_value(); }));
}

// --- Step dialog --------------------------------------------------------------------------------

TEST_F(Dialogs, StepBarShowsDoneCurrentAndAheadChips) {
  // Steps are counted from 0, so current = 1 is "Context": the chip before it is done and the one
  // after it is still ahead.
  StepDialog d({.title = "New session", .steps = {"Details", "Context", "Setup"}, .current = 1, .onStep = [](int) {}});
  d.resize(620, 400);
  const auto chips = d.stepBar()->chips();
  ASSERT_EQ(chips.size(), 3);
  EXPECT_EQ(chips[0]->state(), StepState::done);
  EXPECT_EQ(chips[1]->state(), StepState::current);
  EXPECT_EQ(chips[2]->state(), StepState::ahead);
  EXPECT_EQ(chips[1]->circleFill(), AppColors::accent());
  EXPECT_EQ(chips[1]->labelWeight(), 600);
  EXPECT_EQ(chips[0]->circleOutline(), AppColors::textSecondary());
  EXPECT_EQ(chips[2]->circleOutline(), AppColors::border());
  EXPECT_EQ(chips[2]->labelColor(), AppColors::textTertiary());
  // Three chips have two connectors between them, asked for as 1 and 2. The one leading to the
  // current step is drawn stronger than the one leading on to the step ahead.
  EXPECT_EQ(d.stepBar()->connectorColor(1), AppColors::textMuted());
  EXPECT_EQ(d.stepBar()->connectorColor(2), AppColors::hairline());
  EXPECT_EQ(d.maxCardWidth(), 620);
}

TEST_F(Dialogs, StepChipsNavigateOnlyWithAnOnStep) {
  // Chips only report the index. Nothing here rebuilds the dialog in answer, so the current step
  // stays 1 through all three requests.
  std::vector<int> steps;
  auto result = record(showAppDialog<bool>(&window, [&](DialogRoute&) -> QWidget* {
    return new StepDialog({.title = "Schedule",
                           .steps = {"Details", "When", "Context", "Instructions"},
                           .current = 1,
                           .onStep = [&](int i) { steps.push_back(i); },
                           .body = new QWidget()});
  }));
  DialogRoute* route = shown();
  auto* dialog = route->findChild<StepDialog*>();
  ASSERT_NE(dialog, nullptr);
  auto chips = dialog->stepBar()->chips();
  QTest::mouseClick(chips[3], Qt::LeftButton);  // ahead
  QTest::mouseClick(chips[0], Qt::LeftButton);  // back
  chips[2]->setFocus(Qt::TabFocusReason);
  // Return on a focused chip has to act like a click, so the third entry is 2.
  QTest::keyClick(chips[2], Qt::Key_Return);
  EXPECT_EQ(steps, (std::vector<int>{3, 0, 2}));

  // The owner is busy: chips do nothing and show no hover, the close button still closes.
  QWidget* oldBody = dialog->props().body;
  // A weak pointer, so the deletion of the old body can be seen without touching freed memory.
  QPointer<QWidget> oldGuard(oldBody);
  auto* nextBody = new QWidget();
  // These props have neither onStep nor onClose. The first turns the chips off; the close button
  // has to work without the second.
  dialog->rebuild(
      {.title = "Schedule", .steps = {"Details", "When", "Context", "Instructions"}, .current = 2, .body = nextBody});
  // Carries out pending deleteLater() calls now, so the check below does not depend on when the
  // event loop gets to them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(oldGuard.isNull());  // the previous step's views are gone
  // Fetched again, since pointers taken before the rebuild may no longer be the chips on show.
  chips = dialog->stepBar()->chips();
  for (StepChip* chip : chips) {
    EXPECT_FALSE(chip->isEnabled());
    EXPECT_EQ(chip->cursor().shape(), Qt::ArrowCursor);
  }
  QTest::mouseClick(chips[0], Qt::LeftButton);
  EXPECT_EQ(steps.size(), 3u);
  QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
  // Closing without any handler pops the route with no value, so the task sees an ordinary
  // dismissal.
  EXPECT_EQ(**result, std::nullopt);
}

// Text counts as untouched when it is blank or, once trimmed, equals the previous resume's
// projects; then the next resume's text replaces it. Anything else belongs to the user and is kept
// to the letter, so " My own words " keeps its spaces.
TEST(ProjectsForResume, KeepsTypedTextAndFollowsTheResumeOtherwise) {
  const struct {
    const char* what;
    QString current;
    // nullopt stands for a resume without projects text. When the next one has none, untouched
    // text becomes empty: "  Old work \n" trims to "Old work", matches the previous value and is
    // cleared.
    std::optional<QString> previous, next;
    QString expected;
  } cases[] = {
      {"only spaces, no previous resume", "   ", std::nullopt, QString("Built X"), "Built X"},
      {"only spaces, next has none", "  ", std::nullopt, std::nullopt, ""},
      {"previous text with spaces around, next has none", "  Old work \n", QString("Old work"), std::nullopt, ""},
      {"previous text, next has some", "Old work", QString("Old work"), QString("New work"), "New work"},
      {"user edited", " My own words ", QString("Old work"), QString("New work"), " My own words "},
      {"user typed without a previous resume", "Typed", std::nullopt, std::nullopt, "Typed"},
  };
  for (const auto& c : cases) EXPECT_EQ(projectsForResume(c.current, c.previous, c.next), c.expected) << c.what;
}

TEST(ProjectsField, IsAFourLineFieldOfAtMost2000Characters) {
  // Declared before the field that gets its address, so it is destroyed after it.
  TextController text;
  ProjectsField field(&text);
  auto* p = field.box()->findChild<QPlainTextEdit*>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(
      p->placeholderText(),
      "What you built lately: what it was for, your part, the stack, real numbers. Used as fact, like your resume.");
  text.setText(QString(1990, QChar('x')));
  p->moveCursor(QTextCursor::End);
  // Real key events test the limit on typing: 1990 characters plus 20 would make 2010, so only the
  // first 10 get in.
  QTest::keyClicks(p, QString(20, QChar('y')));
  EXPECT_EQ(text.text().size(), 2000);
  // The line height is rounded up to whole pixels before it is multiplied. A line of 20 would give
  // 4 * 20 + 26 + 2 = 108.
  const int line = int(std::ceil(QFontMetricsF(TextStyle{.size = 13.5}.font()).lineSpacing()));
  EXPECT_EQ(field.box()->sizeHint().height(), 4 * line + 26 + 2);
}

}  // namespace
