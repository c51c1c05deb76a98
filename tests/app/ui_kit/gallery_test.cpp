// Lays every kit control out in each palette and state, writes screenshots into the artefacts
// folder to be looked at, and probes the pixels each picture must show at known places.
#include "components/ui/app_dialog.h"
#include "components/ui/brand_glyph.h"
#include "components/ui/dialog_close_button.h"
#include "components/ui/dialog_error.h"
#include "components/ui/glass_button.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_checkbox.h"
#include "components/ui/premium_password_box.h"
#include "components/ui/premium_select.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/scroll_to_top_overlay.h"
#include "components/ui/segmented_picker.h"
#include "components/ui/step_dialog.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "markdown_code_highlighter.h"
#include "theme.h"

#include <engine/task.h>
#include <gtest/gtest.h>
#include <picture_probes.h>
#include <test_loop.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using testing_support::artifactsDir;
using testing_support::changedShare;
using testing_support::pixelIs;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// The enter event goes straight to the widget and is handled before sendEvent returns, so the
// hover look appears without moving the real cursor. The point (2, 2) lies just inside the
// top-left corner.
void hover(QWidget* w) {
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &e);
}
// Presses the left button at the widget's centre and sends no release, so the control stays held
// down while the picture is taken.
void pressDown(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A caption over each group of states.
QWidget* caption(const QString& text) {
  // Made without a parent; adding it to the grid hands it over to the window.
  auto* t = new TextView(text, AppText::eyebrow());
  return t;
}

// Draws a highlighted block by hand, span by span, with the highlighter's own font size and line
// height, so that the colours can be seen in the picture without a Markdown view around them.
class CodeBlock : public QWidget {
 public:
  explicit CodeBlock(QString code) : code_(std::move(code)) {
    setMinimumSize(420, 130);
    // Highlighting is run to its end here, before the first paint, because format() in paintEvent
    // does not wait and gives plain text for a block whose tree has not arrived.
    testing_support::runTask(CodeSyntaxHighlighter::shared().formatAsync(code_));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x0F, 0x0F, 0x12));
    auto root = CodeSyntaxHighlighter::shared().format(code_);
    const QFont f = TextStyle{.size = CodeSyntaxHighlighter::kFontSize}.font();
    p.setFont(f);
    const QFontMetricsF fm(f);
    double x = 10, y = 10 + fm.ascent();
    const double line = CodeSyntaxHighlighter::kFontSize * CodeSyntaxHighlighter::kLineHeight;
    for (const auto& span : CodeSyntaxHighlighter::spans(*root)) {
      // A span may run over line ends. For "n;\nFROM" the first part is drawn where the pen
      // stands, then the pen goes back to x = 10 and one line down for the second. A trailing
      // newline leaves an empty last part, which draws nothing but still moves the pen down.
      const QStringList parts = span.text.split(QLatin1Char('\n'));
      for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) {
          x = 10;
          y += line;
        }
        p.setPen(span.color);
        p.drawText(QPointF(x, y), parts[i]);
        // The pen position outlives the span, so the next span continues on the same line right
        // after this text.
        x += fm.horizontalAdvance(parts[i]);
      }
    }
  }

 private:
  QString code_;
};

// One window with the kit's controls laid out for a given palette. The constructor builds
// everything at rest and notes which widgets need a state; show() must run before a picture is
// taken, because it puts them into the hovered, pressed and focused states.
struct Gallery {
  // Declared first so that the fields go before the controllers they show.
  std::vector<std::unique_ptr<TextController>> controllers;
  // Owns the controls through its layout, so the raw pointers kept in this struct are valid just
  // as long as the window lives.
  QWidget window;
  PremiumTextBox* focusedBox = nullptr;

  // Each controller sits in its own heap allocation, so the returned pointer stays good when the
  // vector grows, and it lives as long as the gallery.
  TextController* controller(QString text) {
    controllers.push_back(std::make_unique<TextController>(std::move(text)));
    return controllers.back().get();
  }

  // The palette is kept by reference in the pickers' colour callbacks and compared by address
  // below, so pass one of the long-lived AppPalette objects, never a temporary copy.
  explicit Gallery(const AppPalette& palette) {
    // Must come before any control is built: text styles such as AppText::eyebrow() take their
    // colour from the active palette at the moment they are called.
    AppColors::setActive(palette);
    // Palettes are told apart by address, not by their colours. The hud palette comes out as dark
    // here, but the value goes unused for it because buildHudTheme() takes no brightness.
    const Brightness b = &palette == &AppPalette::light() ? Brightness::light : Brightness::dark;
    (&palette == &AppPalette::hud() ? buildHudTheme() : buildAppTheme(b)).applyTo(&window);
    // The test probes the bare page at (6, 6) against the palette's Window colour, so the window
    // has to paint its own background.
    window.setAutoFillBackground(true);
    window.resize(1180, 860);
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(14);
    // The caption and the controls of a group share a row; the counter moves on with the last item
    // added to that row.
    int row = 0;
    // Stands for a real handler. Having one is what keeps a button enabled: the "Disabled" ones
    // below differ by leaving onPressed out.
    auto noop = [] {};

    // Buttons: every variant in every state.
    const PremiumButtonVariant variants[] = {PremiumButtonVariant::primary, PremiumButtonVariant::danger,
                                             PremiumButtonVariant::secondary};
    const char* names[] = {"PRIMARY", "DANGER", "SECONDARY"};
    for (int v = 0; v < 3; ++v) {
      grid->addWidget(caption(QString::fromLatin1(names[v])), row, 0);
      auto* line = new QHBoxLayout();
      line->setSpacing(10);
      auto* enabled = new PremiumButton({.onPressed = noop, .label = "Continue", .variant = variants[v]});
      auto* hovered = new PremiumButton({.onPressed = noop, .label = "Hovered", .variant = variants[v]});
      auto* pressed = new PremiumButton({.onPressed = noop, .label = "Pressed", .variant = variants[v]});
      auto* disabled = new PremiumButton({.label = "Disabled", .variant = variants[v]});
      auto* loading =
          new PremiumButton({.onPressed = noop, .label = "Loading", .variant = variants[v], .loading = true});
      auto* icon =
          new PremiumButton({.onPressed = noop, .label = "Upload", .icon = Icons::upload, .variant = variants[v]});
      for (QWidget* w : {static_cast<QWidget*>(enabled), static_cast<QWidget*>(hovered), static_cast<QWidget*>(pressed),
                         static_cast<QWidget*>(disabled), static_cast<QWidget*>(loading), static_cast<QWidget*>(icon)})
        line->addWidget(w);
      line->addStretch(1);
      grid->addLayout(line, row++, 1);
      // The button at rest is the one kept for probing, since hovering or pressing could change
      // the fill that the test compares.
      plainButtons.push_back(enabled);
      hoverLater.push_back(hovered);
      // The pressed button is hovered too, because a real mouse enters a button before it can
      // press it.
      hoverLater.push_back(pressed);
      pressLater.push_back(pressed);
    }
    grid->addWidget(caption("GLASS / CLOSE"), row, 0);
    {
      auto* line = new QHBoxLayout();
      line->setSpacing(10);
      line->addWidget(new GlassButton({.icon = Icons::chevronUp, .tooltip = "Back to top", .onPressed = noop}));
      line->addWidget(new GlassButton({.icon = Icons::camera, .label = "Screenshot", .onPressed = noop}));
      auto* hov = new GlassButton({.icon = Icons::camera, .label = "Hovered", .onPressed = noop});
      line->addWidget(hov);
      hoverLater.push_back(hov);
      line->addWidget(
          new GlassButton({.icon = Icons::deleteIcon, .label = "Delete", .tint = palette.danger, .onPressed = noop}));
      line->addWidget(new GlassButton({.icon = Icons::lightning, .label = "Disabled"}));
      line->addSpacing(20);
      line->addWidget(new DialogCloseButton(noop));
      auto* closeHover = new DialogCloseButton(noop);
      line->addWidget(closeHover);
      hoverLater.push_back(closeHover);
      line->addWidget(new DialogCloseButton());
      line->addSpacing(20);
      line->addWidget(new BrandGlyph(22));
      line->addWidget(new BrandGlyph(48));
      line->addStretch(1);
      grid->addLayout(line, row++, 1);
    }
    grid->addWidget(caption("FIELDS"), row, 0);
    {
      auto* line = new QHBoxLayout();
      line->setSpacing(10);
      line->addWidget(new PremiumTextBox({.controller = controller({}), .placeholder = "Placeholder", .maxLines = 1}));
      auto* hov = new PremiumTextBox({.controller = controller("Hovered"), .maxLines = 1});
      line->addWidget(hov);
      hoverLater.push_back(hov);
      focusedBox = new PremiumTextBox({.controller = controller("Focused"), .maxLines = 1});
      line->addWidget(focusedBox);
      line->addWidget(new PremiumPasswordBox(
          {.controller = controller("secret"), .placeholder = "Password", .decoration = premiumFieldDecoration()}));
      grid->addLayout(line, row++, 1);
    }
    grid->addWidget(caption("CHOICES"), row, 0);
    {
      auto* line = new QHBoxLayout();
      line->setSpacing(14);
      line->addWidget(new PremiumCheckbox(true, [](bool) {}));
      line->addWidget(new PremiumCheckbox(false, [](bool) {}));
      // This is the select that the test later opens, so it gets real items. Its value is one of
      // them.
      auto* select = new PremiumSelect<QString>({.value = QString("Technical"),
                                                 .items = {"Behavioral", "Technical", "System design"},
                                                 .label = [](const QString& s) { return s; },
                                                 .onChanged = [](const QString&) {}});
      select->setFixedWidth(220);
      firstSelect = select;
      line->addWidget(select);
      // Has no items because it is shown closed and hovered. The fixed width of 200 is too narrow
      // for the label, which makes the cut visible.
      auto* selectHover = new PremiumSelect<QString>({.value = QString("A rather long option label that is cut"),
                                                      .label = [](const QString& s) { return s; },
                                                      .onChanged = [](const QString&) {}});
      selectHover->setFixedWidth(200);
      line->addWidget(selectHover);
      hoverLater.push_back(selectHover);
      // The options are indexes into the label list. Options 0 and 1 return no colour and leave
      // the choice to the picker, 2 brings gold and 3 danger. Here the selected option, 1, is one
      // without a colour of its own.
      auto* picker = new SegmentedPicker<int>({.options = {0, 1, 2, 3},
                                               .selected = 1,
                                               .label =
                                                   [](const int& i) {
                                                     return QStringList{"Concise", "Detailed", "Gold", "Danger"}[i];
                                                   },
                                               .color = [&palette](const int& i) -> std::optional<QColor> {
                                                 if (i == 2) return palette.gold;
                                                 if (i == 3) return palette.danger;
                                                 return std::nullopt;
                                               },
                                               .onSelected = [](const int&) {}});
      line->addWidget(picker, 1);
      grid->addLayout(line, row++, 1);
      // Covers the case the first picker lacks: the selected option, 2, is also the one with its
      // own colour.
      auto* picker2 = new SegmentedPicker<int>({.options = {0, 1, 2},
                                                .selected = 2,
                                                .label =
                                                    [](const int& i) {
                                                      return QStringList{"Prose", "Points", "Gold selected"}[i];
                                                    },
                                                .color = [&palette](const int& i) -> std::optional<QColor> {
                                                  if (i == 2) return palette.gold;
                                                  return std::nullopt;
                                                },
                                                .onSelected = [](const int&) {}});
      // Takes a row of its own under the first picker, with column 0 left empty, so both belong to
      // the same caption.
      grid->addWidget(picker2, row++, 1);
      // Hover goes to a single pill, as the pills are widgets of their own and the event is not
      // passed down from the picker.
      hoverLater.push_back(picker2->pills().at(0));
    }
    grid->addWidget(caption("TEXT"), row, 0);
    {
      auto* col = new QVBoxLayout();
      col->addWidget(new DialogError("Couldn't reach the server. Check your connection and try again."));
      col->addWidget(new StepCallout(Icons::lightbulb,
                                     "Pick the round you are about to sit. The answers are shaped "
                                     "for it, and system design rounds also draw diagrams."));
      auto* clipped = new TextView(
          "A long paragraph that is cut after two lines with an ellipsis, because the "
          "text widget lays out its lines with a line height and stops at its limit "
          "no matter how much text the owner passes to it.",
          defaultTextStyle().withColor(palette.textSecondary));
      clipped->setMaxLines(2);
      // The fixed width makes the text wrap to more than two lines; on a wide label the limit of
      // two would never be reached and no ellipsis would show.
      clipped->setFixedWidth(420);
      col->addWidget(clipped);
      col->addWidget(new TextView("Display", AppText::displaySm()));
      // The row is not advanced yet: the projects field goes beside this column, in column 2 of
      // the same row, and moves the counter on.
      grid->addLayout(col, row, 1);
      auto* proj = new ProjectsField(controller({}));
      grid->addWidget(proj, row++, 2);
    }
    grid->addWidget(caption("CODE"), row, 0);
    grid->addWidget(new CodeBlock("SELECT name, COUNT(*) AS n  -- per customer\nFROM orders\n"
                                  "WHERE status = 'paid' AND total > 100\nGROUP BY name;\n"),
                    row++, 1);
    // By now the counter points past the last used row. Giving that empty row the spare height
    // keeps the groups packed at the top, while column 1 takes the spare width.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
  }

  PremiumSelectBase* firstSelect = nullptr;
  std::vector<PremiumButton*> plainButtons;  // primary, danger, secondary; neither hovered nor pressed
  // Filled while building and used in show(), because a widget has neither its final place nor its
  // size before the window is laid out.
  std::vector<QWidget*> hoverLater;
  std::vector<QWidget*> pressLater;

  void show() {
    window.show();
    QApplication::setActiveWindow(&window);
    // Lets the event loop show and lay out the window first; pressDown takes the centre from the
    // widget's size, which is not settled earlier.
    spin(50);
    // Hover comes before press for the widgets that are in both lists. Focus is set last, so that
    // no press can take it away from the field.
    for (QWidget* w : hoverLater) hover(w);
    for (QWidget* w : pressLater) pressDown(w);
    // Focus goes to the inner editor, which receives the typing, with the reason a keyboard user
    // would cause.
    focusedBox->editor()->setFocus(Qt::TabFocusReason);
    spin(350);  // let the state transitions finish
  }
};

// mkpath creates missing parents and succeeds when the folder is already there, so this can be
// called for each picture in any order.
QString artefact(const QString& name) {
  QDir().mkpath(artifactsDir() + "/ui_kit");
  return artifactsDir() + "/ui_kit/" + name + ".png";
}

// Gives null while there is no route, while the top one is not a dialog, and while a dialog is
// still fading in. Used as a wait condition, it keeps a picture from being taken halfway through
// the transition.
DialogRoute* shownDialog(QWidget* window) {
  auto* route = dynamic_cast<DialogRoute*>(Navigator::of(window)->top());
  return route && route->transition() >= 1.0 ? route : nullptr;
}

// Pops the top route and waits until no dialog paints over the window any more.
void closeTop(QWidget* window) {
  Navigator::of(window)->pop();
  ASSERT_TRUE(waitUntil([window] {
    // A popped route can leave the navigator's list while its widget still fades out, so both are
    // checked. The list must become empty, which means the popped route has to be the only one;
    // with another below it the wait would time out.
    for (auto* r : window->findChildren<DialogRoute*>())
      if (r->isVisible() && r->transition() > 0) return false;
    return Navigator::of(window)->routes().empty();
  }));
}

// A dialog over the gallery: the barrier darkens what is under it and the card shows its fill.
void expectDialogShown(const QImage& gallery, const QImage& picture, DialogRoute* route, QWidget* window,
                       const AppPalette& palette) {
  // Lies inside the page margin of 24, where no control is placed, so only the barrier can change
  // this pixel.
  const QPoint corner(6, 6);
  EXPECT_LT(picture.pixelColor(corner).lightness(), gallery.pixelColor(corner).lightness()) << "no barrier";
  const QRect card = route->cardRect();
  // The card's rectangle is in the route's coordinates and the picture in the window's, hence the
  // mapping. The point is 12 in from the left edge at half height, on the card's bare fill.
  const QPoint inset = route->mapTo(window, QPoint(card.left() + 12, card.center().y()));
  EXPECT_TRUE(pixelIs(picture, inset, palette.surfaceHigh)) << "no card";
}

// Holds a reference rather than a copy, because Gallery recognises the light and hud palettes by
// address.
struct PaletteCase {
  const char* name;
  const AppPalette& palette;
};

class GalleryTest : public ::testing::TestWithParam<int> {};

// The test parameter is an index into this table, so a new entry also needs its index in the
// Values list at the end. The name becomes part of the picture's file name and of the test's name,
// where only letters, digits and underscores are allowed.
const PaletteCase kPalettes[] = {
    {"light", AppPalette::light()},
    {"dark", AppPalette::dark()},
    {"hud", AppPalette::hud()},
};

// The answer is dropped: the test closes the dialog by popping its route, not by pressing one of
// its buttons.
QCoro::Task<void> confirmOver(QWidget* window) {
  co_await confirmDestructive(
      window, "Delete this session?",
      "The transcript, screenshots and the evaluation are removed from this Mac. This cannot be undone.");
}

// The dialog's field works on the given controller, so the caller must keep it alive until the
// dialog is gone. The test takes it from the gallery, which outlives the dialog.
QCoro::Task<void> stepDialogOver(QWidget* window, TextController* projects) {
  co_await showAppDialog<bool>(window, [projects](DialogRoute&) -> QWidget* {
    auto* body = new QWidget();
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addWidget(new StepCallout(Icons::info, "Your resume and recent projects are used as fact in every answer."));
    col->addWidget(new ProjectsField(projects));
    auto* footer = new QWidget();
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(
        new PremiumButton({.onPressed = [] {}, .label = "Back", .variant = PremiumButtonVariant::secondary}));
    row->addStretch(1);
    row->addWidget(new PremiumButton({.onPressed = [] {}, .label = "Continue"}));
    // The steps count from zero, so 1 marks "Context", the second of the three.
    return new StepDialog({.title = "New session",
                           .steps = {"Details", "Context", "Setup"},
                           .current = 1,
                           .onStep = [](int) {},
                           .body = body,
                           .footer = footer});
  });
}

TEST_P(GalleryTest, PicturesShowTheControlsInThePaletteAndTheOverlaysOverThem) {
  // Fonts are registered before any control is built, so that text is measured and drawn with them
  // from the start.
  registerAppFonts();
  const PaletteCase& c = kPalettes[GetParam()];
  const AppPalette& pal = c.palette;
  Gallery g(pal);
  g.show();
  // Also the reference for the rest of the test: the dialogs and the menu are judged by how their
  // pictures differ from this one, so it is taken before any overlay opens.
  const QImage gallery = g.window.grab().toImage();
  EXPECT_TRUE(gallery.save(artefact(QStringLiteral("gallery_%1").arg(c.name))));
  // The page's own background; the filled variants' fill beside the label, the secondary one clear.
  const QColor background = g.window.palette().color(QPalette::Window);
  EXPECT_TRUE(pixelIs(gallery, QPoint(6, 6), background));
  // An assertion that stops the test, because the loop below indexes three buttons.
  ASSERT_EQ(g.plainButtons.size(), 3u);
  // In the order in which the buttons were added. The secondary variant has no fill at rest, so
  // the page's background is expected through it.
  const QColor fills[] = {pal.accent, pal.danger, background};
  for (int i = 0; i < 3; ++i) {
    PremiumButton* b = g.plainButtons[size_t(i)];
    // Eight in from the left edge at half height is on the fill but clear of the centred label.
    EXPECT_TRUE(pixelIs(gallery, b->mapTo(&g.window, QPoint(8, b->height() / 2)), fills[i]))
        << b->props().label.toStdString() << " " << i;
  }

  // A destructive confirmation over the gallery.
  engine::spawn(confirmOver(&g.window));
  // The spawned task is not awaited, since it ends only when the dialog closes. The test waits for
  // the dialog to be fully shown instead.
  ASSERT_TRUE(waitUntil([&] { return shownDialog(&g.window) != nullptr; }));
  const QImage confirm = g.window.grab().toImage();
  EXPECT_TRUE(confirm.save(artefact(QStringLiteral("dialog_%1").arg(c.name))));
  expectDialogShown(gallery, confirm, shownDialog(&g.window), &g.window, pal);
  // The dialog has to be gone completely here, or its barrier would still darken the next picture.
  closeTop(&g.window);

  // The step dialog at its second step.
  engine::spawn(
      stepDialogOver(&g.window, g.controller("Search service for 40k merchants, Go + Postgres, p99 under 80 ms.")));
  ASSERT_TRUE(waitUntil([&] { return shownDialog(&g.window) != nullptr; }));
  const QImage step = g.window.grab().toImage();
  EXPECT_TRUE(step.save(artefact(QStringLiteral("step_dialog_%1").arg(c.name))));
  expectDialogShown(gallery, step, shownDialog(&g.window), &g.window, pal);
  closeTop(&g.window);

  // The select menu open under its field: its box covers what was under it.
  ASSERT_NE(g.firstSelect, nullptr);
  g.firstSelect->open();
  ASSERT_TRUE(waitUntil([&] { return g.firstSelect->menuOpen() && g.firstSelect->menu()->box()->isVisible(); }));
  QWidget* box = g.firstSelect->menu()->box();
  // The picture covers the window, so the box's area is mapped from the box's own coordinates to
  // the window's.
  const QRect boxArea(box->mapTo(&g.window, QPoint(0, 0)), box->size());
  QImage menu;
  EXPECT_TRUE(waitUntil([&] {  // the menu fades in
    // A new picture is taken at each check and the last one is kept, so the saved file shows the
    // menu that passed. More than 0.3 of the area must differ, not all of it, as parts of the box
    // may look like what they cover.
    menu = g.window.grab().toImage();
    return changedShare(gallery, menu, boxArea) > 0.3;
  })) << "the menu's box does not show";
  EXPECT_TRUE(menu.save(artefact(QStringLiteral("select_menu_%1").arg(c.name))));
  // The open menu is a route of the navigator as well, so popping closes it. No more pictures
  // follow, so nothing waits for it to fade.
  Navigator::of(&g.window)->pop();
  // The active palette is shared by the whole process, so it is put back for whatever test runs
  // next.
  AppColors::setActive(AppPalette::light());
}

INSTANTIATE_TEST_SUITE_P(Palettes, GalleryTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(kPalettes[info.param].name); });

}  // namespace
