// The kit's input controls under the offscreen platform: callbacks fire only through user input,
// a control without a press action ignores pointer and keys, focus order and activation keys.
#include "components/ui/dialog_close_button.h"
#include "components/ui/glass_button.h"
#include "components/ui/kit_paint.h"
#include "components/ui/kit_scroll_bar.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_checkbox.h"
#include "components/ui/premium_password_box.h"
#include "components/ui/premium_select.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/progress_ring.h"
#include "components/ui/scroll_column.h"
#include "components/ui/segmented_picker.h"
#include "components/ui/spinner.h"
#include "fonts_icons.h"
#include "theme.h"

#include <gtest/gtest.h>
#include <test_loop.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <list>

using testing_support::waitUntil;

namespace {

// Drives real widgets with synthetic mouse, key, enter and tooltip events inside one host window,
// then checks callbacks, focus, colours and geometry. A test builds its controls with add, which
// puts them in the host's layout, calls showHost so that focus and layout work, and then sends
// input. State that animates is read through waitUntil, because hover, scale and spinner values
// move with the event loop. Callbacks write to locals of the test body, which end before the
// fixture's host does. Loops that build a control per row mostly delete it before the next row, so
// rows don't share the layout.
class Controls : public ::testing::Test {
 protected:
  // Fonts and palette come before any control is built, since sizes are measured with the fonts
  // and colours read from the active palette. Setting light again matters for each test, because
  // the long select list test leaves the dark palette active.
  void SetUp() override {
    registerAppFonts();
    AppColors::setActive(AppPalette::light());
    host.resize(640, 480);
    // Constructed on the host, the layout belongs to it and is never deleted here.
    layout = new QVBoxLayout(&host);
  }
  // Adding to the layout reparents the widget to the host, which then owns it. A test may still
  // delete the widget early, as Qt takes a deleted widget out of its layout. The concrete type is
  // returned so callers can reach the control's own methods.
  template <typename W>
  W* add(W* w) {
    layout->addWidget(w);
    return w;
  }
  // Activating the window is what lets QApplication::focusWidget report a control. The ASSERT
  // returns from this helper only, so a failed exposure is recorded while the calling test runs
  // on. It may be called again for a window that is already shown or was hidden.
  void showHost() {
    host.show();
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
  // Delivers the enter event straight to the widget without moving the cursor. No leave event is
  // sent afterwards, so several widgets can be hovered at once.
  static void hover(QWidget* w) {
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &e);
  }
  // Owners' text controllers outlive their fields, as in the program.
  TextController& textController(QString text = {}) { return texts.emplace_back(std::move(text)); }
  // A list, because growing it never moves its elements and the references handed out by
  // textController stay valid. Members are destroyed in reverse order, so standing before host
  // makes the controllers outlive the fields that point at them.
  std::list<TextController> texts;
  QWidget host;
  QVBoxLayout* layout;
};

// One row per clickable control: how to make it with and without a press action.
struct Clickable {
  const char* name;
  // An empty function stands for a control without a press action.
  std::function<Pressable*(std::function<void()>)> make;
};

// Each lambda hands f on as it is. Wrapping it in another lambda would turn an empty function into
// a callable one, and the disabled case could no longer be built from the same row.
const Clickable kClickables[] = {
    {"primary", [](auto f) { return new PremiumButton({.onPressed = f, .label = "Go"}); }},
    {"danger",
     [](auto f) {
       return new PremiumButton({.onPressed = f, .label = "Go", .variant = PremiumButtonVariant::danger});
     }},
    {"secondary",
     [](auto f) {
       return new PremiumButton({.onPressed = f, .label = "Go", .variant = PremiumButtonVariant::secondary});
     }},
    {"glass", [](auto f) { return new GlassButton({.icon = Icons::camera, .label = "Shot", .onPressed = f}); }},
    {"close", [](auto f) { return new DialogCloseButton(f); }},
    {"pill", [](auto f) { return new PillOption({.label = "Concise", .onPressed = f}); }},
};

// The running count is traced through each row: the click gives 1, then Return, Enter and Space
// bring it to 4. The letter key and the press dragged off the control must leave it at 4.
TEST_F(Controls, PressActionsFireOnClickAndActivateKeysOnly) {
  for (const auto& c : kClickables) {
    int presses = 0;
    Pressable* w = add(c.make([&] { ++presses; }));
    showHost();
    EXPECT_TRUE(w->isEnabled()) << c.name;
    EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << c.name;
    QTest::mouseClick(w, Qt::LeftButton);
    EXPECT_EQ(presses, 1) << c.name;
    w->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w, Qt::Key_Return);
    // Key_Enter is the keypad's key, which Qt reports apart from Key_Return, so both need a check.
    QTest::keyClick(w, Qt::Key_Enter);
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_EQ(presses, 4) << c.name;
    QTest::keyClick(w, Qt::Key_A);
    // A press that leaves the control before release is no click.
    QTest::mousePress(w, Qt::LeftButton);
    // The release point lies 20 pixels beyond the control's right and bottom edges.
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() + 20, w->height() + 20));
    EXPECT_EQ(presses, 4) << c.name;
    // The callback refers to this round's presses, so the control has to go before that counter
    // does.
    delete w;
  }
}

TEST_F(Controls, WithoutAPressActionAControlIsDisabledAndIgnoresInput) {
  for (const auto& c : kClickables) {
    Pressable* w = add(c.make({}));
    // The twin serves as a clock: its finished hover proves that enough time has passed for the
    // disabled control's hover to have shown, had it begun.
    Pressable* live = add(c.make([] {}));
    showHost();
    EXPECT_FALSE(w->isEnabled()) << c.name;
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << c.name;
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor) << c.name;
    // The disabled control is entered first, so it has had at least as much time as the twin when
    // the twin reaches 1.0.
    hover(w);
    hover(live);
    // The live twin's hover runs to its end meanwhile; the disabled control's never starts.
    const Pressable* shownLive = live;
    const Pressable* shownOff = w;
    ASSERT_TRUE(waitUntil([&] { return shownLive->hoverTween().value() == 1.0; })) << c.name;
    EXPECT_EQ(shownOff->hoverTween().value(), 0.0) << c.name;
    EXPECT_FALSE(w->hovered()) << c.name;
    delete live;
    QTest::mouseClick(w, Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_Return);
    // Giving it an action later makes it live: the action is the only way in.
    int presses = 0;
    // The counter starts just before the action is set, so ending at exactly 1 also shows that the
    // earlier click and key were dropped and not kept for later.
    w->setOnPressed([&] { ++presses; });
    EXPECT_TRUE(w->isEnabled()) << c.name;
    QTest::mouseClick(w, Qt::LeftButton);
    EXPECT_EQ(presses, 1) << c.name;
    delete w;
  }
}

TEST_F(Controls, LoadingButtonIgnoresInputAndShowsItsSpinnerColour) {
  for (auto variant : {PremiumButtonVariant::primary, PremiumButtonVariant::danger, PremiumButtonVariant::secondary}) {
    int presses = 0;
    // The button does have a press action, so only the loading flag can be what disables it.
    auto* b =
        add(new PremiumButton({.onPressed = [&] { ++presses; }, .label = "Save", .variant = variant, .loading = true}));
    showHost();
    QTest::mouseClick(b, Qt::LeftButton);
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(presses, 0);
    EXPECT_FALSE(b->isEnabled());
    // The two filled variants draw their content in the colour that onColor gives for their own
    // fill, while the secondary one uses the palette's secondary text colour.
    const QColor expected = variant == PremiumButtonVariant::secondary ? AppColors::textSecondary()
                            : variant == PremiumButtonVariant::danger
                                ? onColor(AppColors::danger(), AppColors::active())
                                : onColor(AppColors::accent(), AppColors::active());
    EXPECT_EQ(b->contentColor(), expected);
    if (variant != PremiumButtonVariant::secondary) {
      // The tolerance absorbs rounding of the stored alpha: 0.35 of 255 is 89.25, and 89 / 255
      // reads back as 0.349.
      EXPECT_NEAR(b->fillColor().alphaF(), 0.35, 0.01);
    }
    delete b;
  }
}

// The spinner's phase turns only while it is asked to and its owner is shown, however the owner
// comes to be hidden, and picks up where it stopped.
TEST_F(Controls, SpinnerTurnsOnlyWhileAskedAndShown) {
  // The extra level between host and owner lets the test hide the owner itself, its parent or the
  // whole window, each of which makes the owner invisible by another route.
  auto* parent = add(new QWidget);
  auto* owner = new QWidget(parent);
  owner->setFixedSize(20, 20);
  // On the stack, the phase ends with the test body, before the host deletes the owner it was
  // given.
  SpinnerPhase spin(owner, 400);
  spin.setSpinning(true);
  EXPECT_FALSE(spin.ticking()) << "turns before its owner is shown";
  showHost();
  EXPECT_TRUE(spin.ticking());
  // Getting beyond 0.05 first gives the later comparison its force: a phase that restarted at 0
  // would then lie outside the 0.05 tolerance around where it stopped.
  ASSERT_TRUE(waitUntil([&] { return spin.phase() > 0.05; }));

  // Each row undoes its own hiding, so the next one starts with a spinner that is shown and asked
  // to turn.
  const struct {
    const char* name;
    std::function<void()> hide, show;
  } ways[] = {
      {"owner hidden", [&] { owner->hide(); }, [&] { owner->show(); }},
      {"parent hidden", [&] { parent->hide(); }, [&] { parent->show(); }},
      {"window hidden", [&] { host.hide(); }, [&] { showHost(); }},
      {"no longer asked", [&] { spin.setSpinning(false); }, [&] { spin.setSpinning(true); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    way.hide();
    EXPECT_FALSE(spin.ticking());
    const double stopped = spin.phase();
    // A condition that is never true makes waitUntil use up its whole limit, giving a phase that
    // still ran time to move.
    waitUntil([] { return false; }, 60);
    EXPECT_EQ(spin.phase(), stopped);
    way.show();
    EXPECT_TRUE(spin.ticking());
    // Time passes between showing again and reading the phase, so it may have gone on a little,
    // and exact equality would be too strict.
    EXPECT_NEAR(spin.phase(), stopped, 0.05) << "jumped back to its start";
  }
}

// Every kit control that spins leaves its spinner still while it is not on screen.
TEST_F(Controls, SpinningControlsStopWhenHidden) {
  // The cases need different constructors, so each row makes its widget and returns it as a plain
  // QWidget.
  const struct {
    const char* name;
    std::function<QWidget*()> make;
  } cases[] = {
      {"loading button", [] { return new PremiumButton({.label = "Save", .loading = true}); }},
      {"progress ring", [] { return new ProgressRing; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* w = add(c.make());
    // The lookup goes through Qt's object tree, so it relies on the phase being a descendant of
    // the control it serves.
    auto* spin = w->findChild<SpinnerPhase*>();
    ASSERT_NE(spin, nullptr);
    showHost();
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }));
    EXPECT_TRUE(spin->ticking());
    w->hide();
    EXPECT_FALSE(spin->ticking());
    delete w;
  }
  auto* button = add(new PremiumButton({.label = "Save", .loading = true}));
  showHost();
  // The rebuild leaves loading out while the button stays visible, so a stop here can only come
  // from the changed flag and not from hiding.
  button->rebuild({.label = "Save"});
  EXPECT_FALSE(button->findChild<SpinnerPhase*>()->ticking()) << "still turning once loading ended";
}

// The arc leaves a quarter open, inside its square, and the opening turns clockwise with the phase.
TEST_F(Controls, SpinnerArcOpensAQuarterThatTurnsClockwise) {
  // Paints one spinner on a fresh transparent image and looks at the 5 by 5 pixels around a point.
  // A single pixel with alpha above 128 counts as ink, so faint antialiased edges do not.
  auto inkAt = [](double phase, QPointF at) {
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paintSpinner(p, spinnerRect(QPointF(20, 20), 32), 4, Qt::black, phase);
    p.end();
    int ink = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) ink += qAlpha(img.pixel(int(at.x()) + dx, int(at.y()) + dy)) > 128;
    return ink > 0;
  };
  // On the ring's centre line (radius 14), half way through each quarter.
  const double r = 14 / std::sqrt(2.0);
  // Image y grows downwards, so adding r to y means lower. Going from lower right to lower left to
  // upper left is therefore clockwise on screen.
  const QPointF lowerRight(20 + r, 20 + r), lowerLeft(20 - r, 20 + r), upperLeft(20 - r, 20 - r),
      upperRight(20 + r, 20 - r);
  // A phase of 0.25 is a quarter turn, so each step moves the opening on by one of the four points
  // and the other three must be drawn.
  const struct {
    double phase;
    QPointF open;
    std::vector<QPointF> drawn;
  } cases[] = {
      {0.0, lowerRight, {lowerLeft, upperLeft, upperRight}},
      {0.25, lowerLeft, {upperLeft, upperRight, lowerRight}},
      {0.5, upperLeft, {upperRight, lowerRight, lowerLeft}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    EXPECT_FALSE(inkAt(c.phase, c.open));
    for (QPointF at : c.drawn) EXPECT_TRUE(inkAt(c.phase, at)) << at.x() << "," << at.y();
  }
  // The stroke stays inside the square: nothing at its very edge beyond the round caps' reach.
  QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  paintSpinner(p, spinnerRect(QPointF(20, 20), 32), 4, Qt::black, 0);
  p.end();
  // The 32 square centred on 20 spans 4 to 36, so column 3 is the first one outside it on the
  // left. At phase 0 the opening is at the lower right, so the left side does carry the stroke.
  for (int y = 0; y < 40; ++y) EXPECT_EQ(qAlpha(img.pixel(3, y)), 0) << y;
}

// A scroll column lays its widgets out with the margins and spacing it was given, centres a column
// of a most width, scrolls with the kit's bar (or none) and lets the ground under it show.
TEST_F(Controls, ScrollColumnLaysOutOverTheGroundUnderIt) {
  // A plain coloured backdrop: wherever its red shows in the grabbed picture, nothing above it has
  // painted.
  class Ground : public QWidget {
   protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(200, 30, 30)); }
  };
  const struct {
    const char* name;
    ScrollColumnLook look;
    // With margins 10 and 30 a row is 400 - 40 = 360 wide, and the second one starts at 20 + 50 +
    // 5 = 75. A most width of 200 is centred at (400 - 200) / 2 = 100, with its second row at 8 +
    // 50 = 58.
    QRect first, second;  // in the scrolled content, the area being 400 wide
  } cases[] = {
      {"margins and spacing", {.margins = {10, 20, 30, 40}, .spacing = 5}, {10, 20, 360, 50}, {10, 75, 360, 50}},
      {"centred column", {.margins = {0, 8, 0, 0}, .maxWidth = 200}, {100, 8, 200, 50}, {100, 58, 200, 50}},
      {"no bar", {.bar = false}, {0, 0, 400, 50}, {0, 50, 400, 50}},
  };
  // Without host margins the ground starts at the host's left and top edges.
  layout->setContentsMargins(0, 0, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ground = add(new Ground);
    auto* area = new ScrollColumn(c.look, ground);
    // The ground has no layout, so the area keeps exactly this size whatever the host does.
    area->setGeometry(0, 0, 400, 300);
    QWidget* rows[2];
    for (QWidget*& row : rows) {
      row = new QWidget;
      row->setFixedHeight(50);
      area->column()->addWidget(row);
    }
    // The stretch takes the spare height, which keeps the two fixed rows at the top for the
    // expected positions to hold.
    area->column()->addStretch(1);
    showHost();
    // The second row leaves y = 0 only once the layout has run, so this waits for real positions
    // and not just for visibility.
    ASSERT_TRUE(waitUntil([&] { return rows[1]->isVisible() && rows[1]->y() > 0; }));
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(QRect(rows[i]->mapTo(area->widget(), QPoint(0, 0)), rows[i]->size()), i ? c.second : c.first) << i;
    const QImage pic = ground->grab(QRect(0, 0, 400, 300)).toImage();
    // This point is near the right edge, where a bar would stand, and far below the rows, which
    // end at y 125 at the latest.
    EXPECT_EQ(pic.pixelColor(399 - 8, 290), QColor(200, 30, 30)) << "the area paints over the ground";
    // The rows paint nothing themselves, so the ground has to show through them as well.
    EXPECT_EQ(pic.pixelColor(c.first.x() + 2, c.first.y() + 2), QColor(200, 30, 30));

    // Taller than the area: it scrolls down, with the kit's bar unless it has none.
    rows[1]->setFixedHeight(600);
    ASSERT_TRUE(waitUntil([&] { return area->verticalScrollBar()->maximum() > 0; }));
    // The bar object is the kit's even in the case without a bar, where it is merely not visible.
    EXPECT_NE(dynamic_cast<KitScrollBar*>(area->verticalScrollBar()), nullptr);
    EXPECT_EQ(area->verticalScrollBar()->isVisible(), c.look.bar);
    // The content must fit the width that is left once the vertical bar is there.
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "scrolls across";
    // The area is the ground's child and goes with it.
    delete ground;
  }
}

TEST_F(Controls, ButtonLooksFollowVariantStateAndPalette) {
  auto* primary = add(new PremiumButton({.onPressed = [] {}, .label = "Same"}));
  auto* secondary =
      add(new PremiumButton({.onPressed = [] {}, .label = "Same", .variant = PremiumButtonVariant::secondary}));
  // Hovered like the others but given no action, this button shows that hover colours depend on
  // having one.
  auto* idle = add(new PremiumButton({.label = "Same", .variant = PremiumButtonVariant::secondary}));
  showHost();
  // The filled variants carry a transparent border, so every variant has the same size.
  EXPECT_EQ(primary->sizeHint(), secondary->sizeHint());
  EXPECT_EQ(primary->borderColor().alpha(), 0);
  EXPECT_EQ(primary->fillColor(), AppColors::accent());
  hover(primary);
  hover(secondary);
  hover(idle);
  // The hover colours are reached over time, so they are awaited together. The same comparisons
  // follow one by one so that a failure names the colour that is off.
  EXPECT_TRUE(waitUntil([&] {
    return primary->fillColor() == AppColors::accentBright() && secondary->fillColor() == AppColors::surfaceHigh() &&
           secondary->borderColor() == AppColors::textMuted();
  }));
  EXPECT_EQ(primary->fillColor(), AppColors::accentBright());
  EXPECT_EQ(secondary->fillColor(), AppColors::surfaceHigh());
  EXPECT_EQ(secondary->borderColor(), AppColors::textMuted());
  // A secondary button without action looks enabled but never shows its hover.
  EXPECT_EQ(idle->fillColor().alpha(), 0);
  EXPECT_EQ(idle->borderColor(), AppColors::border());
  QTest::mousePress(primary, Qt::LeftButton);
  // The scale is animated and a double, so it is awaited to within 1e-6. It stays at 0.97 until
  // the release below sends it back to 1.
  EXPECT_TRUE(waitUntil([&] { return std::abs(primary->scale() - 0.97) < 1e-6; })) << primary->scale();
  QTest::mouseRelease(primary, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return std::abs(primary->scale() - 1.0) < 1e-6; })) << primary->scale();
  // A palette with a light accent writes canvas-coloured text on its primary buttons.
  auto* dark = add(new PremiumButton({.onPressed = [] {}, .label = "Dark", .palette = &AppPalette::dark()}));
  EXPECT_EQ(dark->contentColor(), AppPalette::dark().canvas);
}

TEST_F(Controls, TooltipsShowMarkupAsTyped) {
  auto* glass = add(new GlassButton({.icon = Icons::info, .tooltip = "<b>not bold</b>", .onPressed = [] {}}));
  showHost();
  // Sending the help event directly stands in for resting the pointer on the button and skips Qt's
  // wake-up delay.
  QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), glass->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(glass, &help);
  ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }, 2000));
  // Qt renders tooltip text that looks like markup as rich text, so the tags must arrive escaped
  // to be read as typed.
  EXPECT_TRUE(QToolTip::text().contains("&lt;b&gt;not bold&lt;/b&gt;")) << QToolTip::text().toStdString();
  // The tooltip belongs to the application, not to the host, and could otherwise still be up in
  // the next test.
  QToolTip::hideText();
}

TEST_F(Controls, GlassButtonSizes) {
  auto* iconOnly = add(new GlassButton({.icon = Icons::chevronUp, .onPressed = [] {}}));
  auto* labelled = add(new GlassButton({.icon = Icons::camera, .label = "Shot", .onPressed = [] {}}));
  // Icon 13 plus 8 on each side makes 29, at a height of 32.
  EXPECT_EQ(iconOnly->sizeHint(), QSize(13 + 2 * 8, 32));
  // The label is measured with the size and weight expected of the button's text. The expected
  // width is icon 13, gap 8, text and 12 on each side, with 1 pixel allowed for rounding to a
  // whole size.
  const double text = QFontMetricsF(TextStyle{.size = 12, .weight = 500}.font()).horizontalAdvance("Shot");
  EXPECT_NEAR(labelled->sizeHint().width(), 13 + 8 + text + 2 * 12, 1.0);
  EXPECT_EQ(labelled->sizeHint().height(), 32);
}

TEST_F(Controls, TabMovesThroughEnabledControlsInOrder) {
  auto* first = add(new PremiumButton({.onPressed = [] {}, .label = "First"}));
  // Without an action this button takes no focus, so Tab must pass over it. The same goes for the
  // checkbox further down, which accepts clicks only.
  add(new PremiumButton({.label = "Disabled"}));
  TextController& text = textController();
  auto* box = add(new PremiumTextBox({.controller = &text, .maxLines = 1}));
  add(new PremiumCheckbox(false, [](bool) {}));
  auto* glass = add(new GlassButton({.icon = Icons::camera, .onPressed = [] {}}));
  auto* select = add(new PremiumSelect<int>({.value = 1,
                                             .items = {1, 2},
                                             .label = [](const int& i) { return QString::number(i); },
                                             .onChanged = [](const int&) {}}));
  showHost();
  first->setFocus(Qt::TabFocusReason);
  // The text box is represented by its inner editor, which is what really holds the focus. The
  // last entry is the first button again, as Tab wraps round.
  const QWidget* expected[] = {box->editor(), glass, select, first};
  for (const QWidget* w : expected) {
    // Each key goes to whichever widget holds the focus now, so one wrong step shifts every step
    // after it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
  }
}

TEST_F(Controls, CheckboxReportsTheOppositeAndKeepsItsValue) {
  std::vector<bool> reports;
  auto* box = add(new PremiumCheckbox(false, [&](bool v) { reports.push_back(v); }));
  showHost();
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::mouseClick(box, Qt::LeftButton);
  // The box reports the opposite of the value it was last given and does not flip itself, so two
  // clicks both report true.
  EXPECT_EQ(reports, (std::vector<bool>{true, true}));  // the owner has not rebuilt it
  EXPECT_FALSE(box->value());
  // Only a rebuild changes the value; from true, the next click reports false.
  box->rebuild(true, [&](bool v) { reports.push_back(v); });
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(reports.back(), false);
  EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);  // clicks only
  EXPECT_EQ(box->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(waitUntil(
      [&] { return box->fillColor() == AppColors::accent() && box->borderColor() == AppColors::accentBright(); }));
  EXPECT_EQ(box->fillColor(), AppColors::accent());
  EXPECT_EQ(box->borderColor(), AppColors::accentBright());
}

TEST_F(Controls, TextBoxReportsUserEditsOnly) {
  TextController& text = textController("start");
  std::vector<QString> changes, submits;
  auto* box = add(new PremiumTextBox({.controller = &text,
                                      .onSubmitted = [&](const QString& t) { submits.push_back(t); },
                                      .onChanged = [&](const QString& t) { changes.push_back(t); },
                                      .maxLines = 1,
                                      .maxLength = 8}));
  showHost();
  auto* edit = qobject_cast<QLineEdit*>(box->editor());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "start");
  text.setText("owner");  // the owner's change shows, and is not reported back
  EXPECT_EQ(edit->text(), "owner");
  EXPECT_TRUE(changes.empty());
  edit->setFocus();
  // Moves the cursor behind the text without selecting it, so that typing appends and does not
  // replace "owner".
  edit->end(false);
  QTest::keyClicks(edit, "123456");
  // The 5 letters of "owner" leave room for 3 of the 6 typed digits, so 4, 5 and 6 are dropped.
  EXPECT_EQ(text.text(), "owner123");  // at most 8 characters
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), "owner123");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(submits, std::vector<QString>{"owner123"});
}

TEST_F(Controls, EnterInMultiLineFields) {
  // Both fields have four lines, so the keyboard type alone decides what Return does: unset it
  // adds a line break, and with the text type it submits and leaves the text as it was.
  struct Case {
    const char* what;
    std::optional<KeyboardType> type;
    bool submits;
  } cases[] = {
      {"four lines, no keyboard type", std::nullopt, false},
      {"four lines, text keyboard", KeyboardType::text, true},
  };
  for (const auto& c : cases) {
    TextController& text = textController("a");
    int submits = 0;
    auto* box = add(new PremiumTextBox({.controller = &text,
                                        .keyboardType = c.type,
                                        .onSubmitted = [&](const QString&) { ++submits; },
                                        .maxLines = 4}));
    showHost();
    auto* edit = qobject_cast<QPlainTextEdit*>(box->editor());
    ASSERT_NE(edit, nullptr) << c.what;
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(submits, c.submits ? 1 : 0) << c.what;
    EXPECT_EQ(text.text(), c.submits ? "a" : "a\n") << c.what;
    delete box;
  }
}

TEST_F(Controls, FieldBoxFollowsFocusBeforeHover) {
  // The decoration is a function from focus and hover to a box, so the four combinations can be
  // checked without a widget.
  const auto d = premiumFieldDecoration();
  // The first two rows are equal because focus wins; hover changes the border only in an unfocused
  // field.
  const struct {
    bool focused, hovered;
    QColor border;
    double width;
  } cases[] = {
      {true, true, AppColors::accentBright(), 1.5},
      {true, false, AppColors::accentBright(), 1.5},
      {false, true, AppColors::textMuted(), 1},
      {false, false, AppColors::border(), 1},
  };
  for (const auto& c : cases) {
    const FieldBox b = d(c.focused, c.hovered);
    EXPECT_EQ(b.border, c.border);
    EXPECT_EQ(b.borderWidth, c.width);
    EXPECT_EQ(b.fill, AppColors::surface());
    EXPECT_EQ(b.radius, 10);
  }
  TextController& text = textController();
  auto* box = add(new PremiumTextBox({.controller = &text, .maxLines = 1}));
  auto* expanding = add(new PremiumTextBox({.controller = &text, .maxLines = 2, .minLines = 2, .expands = true}));
  showHost();
  box->editor()->setFocus();
  hover(box);
  // The field is focused and hovered at once, which is the case where the order of the two
  // matters.
  EXPECT_EQ(box->currentBox().border, AppColors::accentBright());
  EXPECT_EQ(expanding->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST_F(Controls, PasswordIsMaskedAndShownOnlyWhileTheRevealIsHeld) {
  TextController& text = textController("hunter2");
  auto* box = add(new PremiumPasswordBox({.controller = &text, .placeholder = "Password"}));
  showHost();
  EXPECT_EQ(box->editor()->echoMode(), QLineEdit::Password);
  // The mask character is asked of the editor's own style; 0x2022 is the code point of the bullet.
  EXPECT_EQ(box->editor()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box->editor()), 0x2022);
  QTest::mousePress(box->revealButton(), Qt::LeftButton);
  // The text is revealed from press to release, so it is checked between the two events and again
  // after them.
  EXPECT_TRUE(box->revealed());
  QTest::mouseRelease(box->revealButton(), Qt::LeftButton);
  EXPECT_FALSE(box->revealed());
  box->editor()->setFocus();
  box->editor()->end(false);
  QTest::keyClick(box->editor(), Qt::Key_X);
  EXPECT_EQ(text.text(), "hunter2x");
}

TEST_F(Controls, SelectReportsAPickAfterItsMenuClosed) {
  const QStringList labels{"Behavioral", "Technical", "System design"};
  std::vector<int> picks;
  // Starts as true, so the later check fails unless the callback ran and found the menu closed.
  bool menuOpenDuringCallback = true;
  // Declared before it is built because the callback refers to it; by the time a pick is reported
  // it points at the finished control.
  PremiumSelect<int>* select = nullptr;
  select = add(new PremiumSelect<int>({.value = 1,
                                       .items = {0, 1, 2},
                                       .label = [&](const int& i) { return labels[i]; },
                                       .onChanged =
                                           [&](const int& i) {
                                             picks.push_back(i);
                                             menuOpenDuringCallback = select->menuOpen();
                                           }}));
  showHost();
  QTest::mouseClick(select, Qt::LeftButton);
  ASSERT_TRUE(select->menuOpen());
  const auto rows = select->menu()->rows();
  ASSERT_EQ(rows.size(), 3);
  // The menu starts on the current row; the current row is picked again with a key.
  EXPECT_EQ(QApplication::focusWidget(), rows[1]);
  QTest::keyClick(rows[1], Qt::Key_Return);
  EXPECT_EQ(picks, std::vector<int>{1});
  EXPECT_FALSE(menuOpenDuringCallback);
  EXPECT_FALSE(select->menuOpen());
  EXPECT_EQ(select->valueLabel(), "Technical");  // the owner has not rebuilt it

  QTest::mouseClick(select, Qt::LeftButton);
  // The row has to be laid out and visible before the click, as the click is aimed at the middle
  // of its geometry.
  ASSERT_TRUE(waitUntil([&] {
    return select->menuOpen() && select->menu()->rows().size() == 3 && select->menu()->rows()[2]->isVisible();
  }));
  QTest::mouseClick(select->menu()->rows()[2], Qt::LeftButton);
  EXPECT_EQ(picks, (std::vector<int>{1, 2}));

  // Escape, and a click outside, close the menu and report nothing.
  QTest::mouseClick(select, Qt::LeftButton);
  ASSERT_TRUE(select->menuOpen());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(select->menuOpen());
  QTest::mouseClick(select, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return select->menuOpen() && select->menu()->isVisible(); }));
  // The menu widget reaches beyond its box and takes the clicks around it. The point is close to
  // the bottom right corner of the 640 by 480 host, away from the rows.
  QTest::mouseClick(select->menu(), Qt::LeftButton, {}, QPoint(600, 460));
  EXPECT_FALSE(select->menuOpen());
  // Still the two picks from before, so neither way of closing reported anything.
  EXPECT_EQ(picks.size(), 2u);
}

// A long list (the schedule dialog's 90 dates) in less room than the menu's most: every row keeps
// its height, the list scrolls, and the keyboard moves the choice.
TEST_F(Controls, ALongSelectListKeepsItsRowsAndFollowsTheKeys) {
  std::vector<int> items(90);
  for (int i = 0; i < 90; ++i) items[size_t(i)] = i;
  std::vector<int> picks;
  layout->setContentsMargins(0, 0, 0, 0);
  auto* select = add(new PremiumSelect<int>({.value = 0,
                                             .items = items,
                                             .label = [](const int& i) { return QString("Row %1 of the list").arg(i); },
                                             .onChanged = [&](const int& i) { picks.push_back(i); }}));
  layout->addStretch(1);
  // The host has room for the select, a gap of 4 and 240 more, which is the height the menu's box
  // is then expected to take.
  host.resize(420, select->sizeHint().height() + 4 + 240);
  // The select is built once under the light palette and reused, so the second round also shows
  // that an existing control works after a palette change.
  for (const AppPalette* pal : {&AppPalette::light(), &AppPalette::dark()}) {
    SCOPED_TRACE(pal == &AppPalette::light() ? "light" : "dark");
    AppColors::setActive(*pal);
    picks.clear();
    showHost();
    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return select->menuOpen() && select->menu()->box()->isVisible(); }));
    SelectMenuRoute* menu = select->menu();
    EXPECT_EQ(menu->box()->height(), 240);
    const auto rows = menu->rows();
    ASSERT_EQ(rows.size(), 90);
    const int rowH = rows[0]->sizeHint().height();
    // Ninety rows cannot fit in 240, so a layout that squeezed them would give less than the
    // height each row asks for.
    for (Pressable* r : rows) ASSERT_EQ(r->height(), rowH);
    waitUntil([] { return false; }, 200);
    // Between two rows' texts lies only the menu's fill; each row's middle carries ink.
    const QImage pic = menu->box()->grab().toImage();
    // A point 4 pixels in from the right edge, at half height, is taken as the menu's plain fill.
    const QColor fill = pic.pixelColor(pic.width() - 4, pic.height() / 2);
    // Counts pixels in columns 14 to 159 of the given lines whose lightness is more than 40 away
    // from the fill. The absolute difference serves dark text on light and light text on dark
    // alike.
    auto inkIn = [&](int y0, int y1) {
      int ink = 0;
      for (int y = y0; y <= y1; ++y)
        for (int x = 14; x < 160; ++x) {
          const QColor c = pic.pixelColor(x, y);
          ink += std::abs(c.lightness() - fill.lightness()) > 40;
        }
      return ink;
    };
    // Starts at 1 because row 0 has no row above it to overlap with.
    for (int i = 1; i < 4; ++i) {
      SCOPED_TRACE(i);
      const int top = rows[i]->mapTo(menu->box(), QPoint(0, 0)).y();
      // The five lines around the seam between two rows must be empty, while the seven lines about
      // a row's middle must hold more than 20 ink pixels.
      EXPECT_EQ(inkIn(top - 2, top + 2), 0) << "rows drawn over each other";
      EXPECT_GT(inkIn(top + rowH / 2 - 3, top + rowH / 2 + 3), 20) << "a row without its text";
    }
    // Down three times and Enter picks the fourth row; the list scrolls to keep the row shown.
    for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[3]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(picks, std::vector<int>{3});
    EXPECT_FALSE(select->menuOpen());
    select->open();
    ASSERT_TRUE(select->menuOpen());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    Pressable* last = select->menu()->rows().back();
    EXPECT_EQ(QApplication::focusWidget(), last);
    const QRect shown = QRect(QPoint(0, 0), select->menu()->box()->size());
    // The whole row must lie within the box; focus alone would not show that the list had scrolled
    // to it.
    EXPECT_TRUE(shown.contains(QRect(last->mapTo(select->menu()->box(), QPoint(0, 0)), last->size())));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(select->menuOpen());
    // Hidden so that the next round shows the window afresh under the other palette.
    host.hide();
  }
}

TEST_F(Controls, SelectWithAValueOutsideItsItemsOrNoItems) {
  // The shown label comes from the value itself and not from a matching item, so a value missing
  // from the items still has its text and no row is marked as current.
  auto* odd = add(new PremiumSelect<QString>({.value = QString("Other"),
                                              .items = {"A", "B"},
                                              .label = [](const QString& s) { return s; },
                                              .onChanged = [](const QString&) {}}));
  // The items are left out, so the menu opens without rows and its box shrinks to 6 + 6 + 2 = 14.
  auto* empty = add(new PremiumSelect<QString>(
      {.value = QString("None"), .label = [](const QString& s) { return s; }, .onChanged = [](const QString&) {}}));
  showHost();
  EXPECT_EQ(odd->valueLabel(), "Other");
  odd->open();
  ASSERT_TRUE(odd->menuOpen());
  for (int i = 0; i < odd->itemCount(); ++i) EXPECT_FALSE(odd->itemIsCurrent(i));
  // Pops the open menu off the navigator before the other select opens its own.
  Navigator::of(odd)->pop();
  empty->open();
  ASSERT_TRUE(empty->menuOpen());
  EXPECT_EQ(empty->menu()->box()->height(), 6 + 6 + 2);  // the paddings and the outline
  Navigator::of(empty)->pop();
}

TEST_F(Controls, SegmentedPickerReportsEveryPillAndColoursByOption) {
  std::vector<int> picks;
  const QColor gold = AppColors::gold();
  auto* picker = add(new SegmentedPicker<int>({.options = {0, 1, 2},
                                               .selected = 1,
                                               .label =
                                                   [](const int& i) {
                                                     return QStringList{"A", "B", "Gold"}[i];
                                                   },
                                               .tooltip = [](const int& i) -> std::optional<QString> {
                                                 return i == 2 ? std::optional<QString>("Gold tier") : std::nullopt;
                                               },
                                               .color = [&](const int& i) -> std::optional<QColor> {
                                                 return i == 2 ? std::optional<QColor>(gold) : std::nullopt;
                                               },
                                               .onSelected = [&](const int& i) { picks.push_back(i); }}));
  showHost();
  // These pointers are used again after the rebuild, so the picker has to update its pills in
  // place when the number of options stays the same.
  const auto pills = picker->pills();
  ASSERT_EQ(pills.size(), 3);
  QTest::mouseClick(pills[1], Qt::LeftButton);  // the selected pill reports again
  QTest::mouseClick(pills[2], Qt::LeftButton);
  EXPECT_EQ(picks, (std::vector<int>{1, 1 + 1}));
  EXPECT_EQ(pills[1]->fillColor(), AppColors::accent());
  EXPECT_EQ(pills[1]->textColor(), onColor(AppColors::accent(), AppColors::active()));
  // An option's own colour tints its text while it is unselected. Once selected, that colour
  // becomes the fill and the text takes the contrasting colour.
  EXPECT_EQ(pills[2]->textColor(), gold);
  EXPECT_EQ(pills[2]->toolTip(), "Gold tier");
  EXPECT_EQ(pills[0]->toolTip(), "");
  // The same options with the third selected, so the gold option moves from tinted text to gold
  // fill.
  picker->rebuild({.options = {0, 1, 2},
                   .selected = 2,
                   .label = [](const int& i) { return QString::number(i); },
                   .color = [&](const int& i) -> std::optional<QColor> {
                     return i == 2 ? std::optional<QColor>(gold) : std::nullopt;
                   },
                   .onSelected = [&](const int& i) { picks.push_back(i); }});
  EXPECT_EQ(pills[2]->fillColor(), gold);
  EXPECT_EQ(pills[2]->textColor(), onColor(gold, AppColors::active()));
}

// A picture drawn as its edges and a fill of its flat middle lands pixel for pixel as the whole
// picture would, over a ground that is not flat either; a picture without a flat middle is drawn
// whole.
TEST(KitPaint, AFlatMiddlePictureDrawsAsTheWholePicture) {
  // A rounded translucent box with a shadow and a thin outline: its edges vary, but a large area
  // inside is one colour.
  QImage glass(300, 160, QImage::Format_ARGB32_Premultiplied);
  glass.fill(Qt::transparent);
  {
    QPainter p(&glass);
    paintBoxShadow(p, QRectF(40, 30, 220, 90), 12, 8, 24, QColor(0, 0, 0, 110));
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(40, 30, 220, 90), 12, 12);
    p.fillPath(box, QColor(24, 24, 27, 235));
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.drawRoundedRect(QRectF(40.5, 30.5, 219, 89), 11.5, 11.5);
  }
  // Every pixel differs from its neighbours, so no flat middle can be found. The largest values
  // are 2 * 119 = 238, 3 * 79 = 237 and an alpha of 119, so none overflows a byte. The colours are
  // premultiplied because the image format expects that.
  QImage gradient(120, 80, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < gradient.height(); ++y)
    for (int x = 0; x < gradient.width(); ++x) gradient.setPixel(x, y, qPremultiply(qRgba(2 * x, 3 * y, 90, 40 + y)));
  struct Case {
    const char* name;
    QImage picture;
    bool flat;
  };
  for (const Case& c : {Case{"glass over its shadow", glass, true}, Case{"a gradient", gradient, false}}) {
    SCOPED_TRACE(c.name);
    FlatMiddleImage picture;
    picture.set(c.picture);
    EXPECT_EQ(!picture.middle().isEmpty(), c.flat);
    if (c.flat) {
      // The flat part has to be worth using: more than 800 pixels, not just a sliver.
      EXPECT_GT(picture.middle().width() * picture.middle().height(), 40 * 20);
    }
    // With 20 pixels to spare each way, the picture drawn at (7, 9) lies wholly inside the ground
    // and leaves a rim that must stay untouched.
    QImage ground(c.picture.width() + 20, c.picture.height() + 20, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ground.height(); ++y)
      for (int x = 0; x < ground.width(); ++x)
        ground.setPixel(x, y, qPremultiply(qRgba(x % 256, 200 - y % 200, 60, 255)));
    // Both start from the same ground, so any difference comes from the way the picture was drawn.
    // Each painter is scoped so that it has finished before the images are compared.
    QImage whole = ground, drawn = ground;
    {
      QPainter p(&whole);
      p.drawImage(QPoint(7, 9), c.picture);
    }
    {
      QPainter p(&drawn);
      picture.draw(p, QPoint(7, 9));
    }
    // Exact equality, without tolerance: a seam or a twice-blended line between edges and middle
    // would show up here.
    EXPECT_EQ(drawn, whole);
  }
}

}  // namespace
