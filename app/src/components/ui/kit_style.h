// The declared looks of the kit's controls: each control reads its sizes, its colours (as roles of
// the palette it paints with) and its durations from one of these; the defaults are the kit's look.
#pragma once

#include "theme.h"

#include <QMargins>

// A colour of a style, named by its role: read from the palette the control paints with.
using PaletteRole = QColor AppPalette::*;

struct PremiumButtonStyle {
  double radius = 10;
  double padH = 20, padV = 13;
  double borderWidth = 1;
  double iconSize = 14, iconGap = 8;
  double spinnerSize = 15, spinnerStroke = 2;
  int hoverMs = 160, pressMs = 100;
  int spinnerPeriodMs = 800;
  double pressShrink = 0.03;      // the share of its size the button loses when fully pressed
  double disabledOpacity = 0.35;  // of a filled button's fill
  double dangerHoverOpacity = 0.85;
  double quietHoverFillOpacity = 0.12, quietHoverBorderOpacity = 0.6;
  TextStyle label{.size = 13.5, .weight = 600};
  TextStyle quietLabel{.size = 13, .weight = 500};
  PaletteRole fill = &AppPalette::accent, fillHover = &AppPalette::accentBright;
  PaletteRole danger = &AppPalette::danger;
  PaletteRole outlineHoverFill = &AppPalette::surfaceHigh;
  PaletteRole border = &AppPalette::border, borderHover = &AppPalette::textMuted;
  PaletteRole outlineText = &AppPalette::textSecondary, quietText = &AppPalette::textTertiary;
};

struct GlassButtonStyle {
  double height = 32, radius = 8;
  double iconSize = 13, gap = 8;
  double padWithLabel = 12, padIconOnly = 8;
  double borderWidth = 1;
  int hoverMs = 140;
  double fillOpacity = 0.04, fillHoverOpacity = 0.04;          // added on full hover
  double tintFillOpacity = 0.08, tintFillHoverOpacity = 0.08;  // with a tint
  double borderOpacity = 0.08, tintBorderOpacity = 0.30;
  TextStyle label{.size = 12, .weight = 500, .lineHeight = 1.0};
  PaletteRole wash = &AppPalette::overlay;
  PaletteRole foreground = &AppPalette::textSecondary;
  PaletteRole focusRing = &AppPalette::textPrimary;
};

struct PremiumCheckboxStyle {
  int size = 18;
  double radius = 5, borderWidth = 1.2;
  double markSize = 10;
  int checkMs = 120;
  PaletteRole fill = &AppPalette::surface, fillChecked = &AppPalette::accent;
  PaletteRole border = &AppPalette::border, borderChecked = &AppPalette::accentBright;
  PaletteRole mark = &AppPalette::canvas;
};

// The framed text box and the select field share one frame.
struct PremiumFieldStyle {
  double radius = 10;
  double borderWidth = 1, focusBorderWidth = 1.5;
  int rowSpacing = 8;  // between the editor and its prefix or suffix
  double selectionOpacity = 0.35;
  TextStyle text{.size = 13.5, .weight = 400};
  PaletteRole fill = &AppPalette::surface;
  PaletteRole border = &AppPalette::border, borderHover = &AppPalette::textMuted;
  PaletteRole borderFocus = &AppPalette::accentBright;
  PaletteRole ink = &AppPalette::textPrimary, placeholder = &AppPalette::textMuted;
  PaletteRole selection = &AppPalette::textMuted, caret = &AppPalette::accentBright;
};

struct PremiumSelectStyle {
  double padH = 14, padV = 13;
  double chevronSize = 10, gap = 8;
  int hoverMs = 120;
  int menuGap = 4;
  int menuPadV = 6;
  // The menu's rows.
  double rowPadV = 10, rowPadL = 14, rowPadR = 14;
  double checkSize = 11, checkGap = 8;
  double rowHoverOpacity = 0.05;
  TextStyle row{.size = 12.5, .weight = 500};
  int currentRowWeight = 700;
  PaletteRole chevron = &AppPalette::textMuted;
  PaletteRole rowWash = &AppPalette::overlay;
  PaletteRole rowText = &AppPalette::textSecondary, currentRowText = &AppPalette::textPrimary;
  PaletteRole check = &AppPalette::accentBright;
};

struct PillStyle {
  double radius = 10, borderWidth = 1;
  double padH = 12, padV = 7;
  int spacing = 8;  // between pills, along and across rows
  int hoverMs = 140;
  TextStyle label{.size = 12.5, .weight = 600};
  PaletteRole fill = &AppPalette::surface, fillHover = &AppPalette::surfaceHigh;
  PaletteRole border = &AppPalette::border, borderHover = &AppPalette::textMuted;
  PaletteRole selected = &AppPalette::accent;
  PaletteRole text = &AppPalette::textSecondary, focusRing = &AppPalette::textPrimary;
};

struct LinkButtonStyle {
  double pad = 2;
  double iconGap = 5;
  int fadeMs = 120;
  PaletteRole rest = &AppPalette::textTertiary, hover = &AppPalette::textPrimary;
};

struct InfoBarStyle {
  int padX = 14, padY = 10;
  int iconSize = 16, gap = 10;
  int closeSize = 20;
  int radius = 10;
  int transientWidth = 440, transientBottom = 24;
  int transientSideRoom = 32;  // the window's width a transient bar leaves free
  int lineGap = 2;             // between title and message
  int minTextWidth = 40;
  double closeIconSize = 12;
  double tintMix = 0.10, tintBorderOpacity = 0.45;  // the severity colour in the fill and the border
  double borderWidth = 1;
  TextStyle title{.size = 13, .weight = 600};
  TextStyle message{.size = 13, .weight = 400};
  PaletteRole fill = &AppPalette::surfaceHigh;
  PaletteRole titleInk = &AppPalette::textPrimary, messageInk = &AppPalette::textSecondary;
  PaletteRole closeIcon = &AppPalette::textSecondary;
};

struct DialogCloseButtonStyle {
  int size = 30;  // the circle's diameter
  double iconSize = 12;
  int hoverMs = 120;
  PaletteRole icon = &AppPalette::textTertiary, iconHover = &AppPalette::textPrimary;
  PaletteRole iconDisabled = &AppPalette::textMuted;
  PaletteRole circle = &AppPalette::surface;
};

struct KitScrollBarStyle {
  int thickness = 5;
  int margin = 2;  // free space on each side of the thumb, across the bar
  double radius = 4;
  int minLength = 18;
  double restOpacity = 0.24, hoverOpacity = 0.38, dragOpacity = 0.5;
  PaletteRole thumb = &AppPalette::textPrimary;
};

// The step dialog: its card, the bar of step chips under the title, and the pieces its steps are
// built from (the callout, the field label and the projects field).
struct StepDialogStyle {
  QMargins headerMargins{28, 22, 18, 18};
  QMargins barMargins{28, 0, 28, 0};
  QMargins bodyMargins{28, 26, 28, 0};
  QMargins footerMargins{28, 28, 28, 24};
  TextStyle title{.size = 18, .weight = 600, .letterSpacing = -0.3};
  double borderOpacity = 0.7, borderWidth = 1;
  PaletteRole fill = &AppPalette::surfaceHigh, border = &AppPalette::border;
  PaletteRole titleInk = &AppPalette::textPrimary;

  // A chip: a numbered circle (a check once the step is done), then its label.
  int circle = 22, chipGap = 8;
  int connectorSpace = 10;   // between a chip and the line to the next
  int connectorLength = 24;  // the line's length the bar asks room for
  int connectorWidth = 1;
  int chipHoverMs = 120;
  double checkSize = 9, circleBorderWidth = 1;
  TextStyle number{.size = 11, .weight = 600};
  TextStyle chipLabel{.size = 12.5};
  int currentWeight = 600, otherWeight = 500;
  PaletteRole current = &AppPalette::accent, currentNumber = &AppPalette::canvas;
  PaletteRole doneOutline = &AppPalette::textSecondary, aheadOutline = &AppPalette::border;
  PaletteRole hoverOutline = &AppPalette::textSecondary, check = &AppPalette::textSecondary;
  PaletteRole aheadNumber = &AppPalette::textTertiary;
  PaletteRole currentLabel = &AppPalette::textPrimary, doneLabel = &AppPalette::textSecondary;
  PaletteRole aheadLabel = &AppPalette::textTertiary, hoverLabel = &AppPalette::textPrimary;
  PaletteRole focusRing = &AppPalette::textPrimary;
  PaletteRole connectorReached = &AppPalette::textMuted, connectorAhead = &AppPalette::hairline;

  // The callout: an icon, a little below the text's top, beside the text.
  int calloutPadH = 14, calloutPadV = 12;
  int calloutIconSize = 12, calloutIconGap = 10, calloutIconDrop = 2;
  double calloutRadius = 10, calloutFillOpacity = 0.6, calloutBorderWidth = 1;
  TextStyle calloutText{.size = 12.5, .weight = 400, .lineHeight = 1.45};
  PaletteRole calloutFill = &AppPalette::surface, calloutBorder = &AppPalette::hairline;
  PaletteRole calloutInk = &AppPalette::textSecondary, calloutIcon = &AppPalette::textTertiary;

  int labelGap = 9;  // under a field's label
  int projectsLines = 4;
  QMargins projectsPadding{14, 13, 14, 13};
};

// The app's dialog card: a title beside the close button, the message, an optional body, then the
// footer and actions in one row; and the route that brings it in over a barrier.
struct AppDialogStyle {
  int padL = 28, padT = 24, padR = 28, padB = 28;
  int closeReach = 8;  // the close button reaches this far into the right padding
  int headerGap = 12, titleDrop = 4;
  int messageGap = 8, bodyGap = 22, actionsGap = 28, actionGap = 10;
  double width = 420, borderWidth = 1;
  TextStyle title{.size = 18, .weight = 600, .letterSpacing = -0.3, .lineHeight = 1.25};
  TextStyle message{.size = 13, .weight = 400, .lineHeight = 1.6};
  PaletteRole fill = &AppPalette::surfaceHigh, border = &AppPalette::border;
  PaletteRole titleInk = &AppPalette::textPrimary, messageInk = &AppPalette::textSecondary;
  // The route: the card in a scroll area this far from the window's edges.
  int routeMargin = 24;
  int resizeMs = 180;
  int entranceMs = 200;  // as long as the stock dialog transition
  double entranceScale = 0.97;
};

// An error inside a dialog: the message in a tinted box.
struct DialogErrorStyle {
  QMargins padding{12, 10, 12, 10};
  double radius = 8, borderWidth = 1;
  double fillOpacity = 0.10, borderOpacity = 0.28;
  TextStyle text{.size = 12, .weight = 400, .lineHeight = 1.45};
  PaletteRole tone = &AppPalette::danger;
};

// A menu of actions: rows of an icon and a label, and separators.
struct MenuFlyoutStyle {
  int width = 200, rowHeight = 32;
  int gap = 6;  // between the button and the menu
  QMargins padding{1, 6, 1, 6};
  int separatorHeight = 9, separatorInset = 8, separatorTop = 4, separatorWidth = 1;
  double hoverInsetH = 4, hoverInsetV = 1, hoverRadius = 8, hoverOpacity = 0.08;
  double iconLeft = 14, iconBox = 16, iconSize = 14;
  double labelLeft = 40, labelRight = 12;
  TextStyle label{.size = 13, .weight = 500};
  PaletteRole hover = &AppPalette::overlay, separator = &AppPalette::hairline;
  PaletteRole ink = &AppPalette::textPrimary, dangerInk = &AppPalette::danger, disabledInk = &AppPalette::textMuted;
};

// The password box: the stock field frame with a hold-to-show eye at its end.
struct PasswordBoxStyle {
  QMargins padding{14, 13, 10, 13};
  int spacing = 8;
  int revealSize = 24;
  double revealIconSize = 14;
  double caretWidth = 1.5;
  double radius = 4, borderWidth = 1;
  TextStyle text{.size = 13.5};
  PaletteRole fill = &AppPalette::surface, border = &AppPalette::border, focusBorder = &AppPalette::accentBright;
  PaletteRole caret = &AppPalette::accentBright;
  PaletteRole ink = &AppPalette::textPrimary, placeholder = &AppPalette::textMuted;
  PaletteRole revealShown = &AppPalette::textPrimary, revealHidden = &AppPalette::textTertiary;
};

// The Markdown renderer: the metrics its looks share, then each look's type and colour roles.
struct MarkdownViewStyle {
  double paragraphGap = 4, blockGap = 12;
  double blockPad = 14;  // inside a code box, on every side
  int strongWeight = 600;
  double h1Scale = 1.3, h2Scale = 1.18, h3Scale = 1.06;  // of the text size; deeper headings take the last
  double headingLineHeight = 1.4;                        // of a heading's size
  double headingScale(int level) const { return level == 1 ? h1Scale : level == 2 ? h2Scale : h3Scale; }

  struct Look {
    double size = 14, letterSpacing = 0, lineHeight = 1.55;
    double inlineCodeSize = 13;
    double blockRadius = 10;
    double listIndent = 14, bulletGap = 6;
    PaletteRole text = &AppPalette::textPrimary, strong = &AppPalette::textPrimary;
    PaletteRole emphasis = nullptr;  // none: emphasis keeps the text colour
    PaletteRole inlineCode = &AppPalette::accent, inlineCodeFill = &AppPalette::hairline;
    PaletteRole codeBoxFill = &AppPalette::surfaceHigh;  // read from the dark palette in every look
    PaletteRole codeBoxBorder = &AppPalette::border;
    PaletteRole bullet = &AppPalette::textTertiary, link = &AppPalette::accent, selection = &AppPalette::accent;
  };
  // The display's glass: its text is kHudMarkdownText and its code box a wash of kShadow.
  Look hud{.size = 14.5,
           .lineHeight = 1.62,
           .strong = &AppPalette::gold,
           .inlineCode = &AppPalette::accentBright,
           .inlineCodeFill = &AppPalette::overlay,
           .codeBoxBorder = &AppPalette::overlay,
           .link = &AppPalette::accentBright,
           .selection = &AppPalette::accentBright};
  Look palette;
  Look reading{.size = 16,
               .letterSpacing = 0.05,
               .lineHeight = 1.72,
               .inlineCodeSize = 14,
               .blockRadius = 8,
               .listIndent = 16,
               .bulletGap = 8,
               .strong = &AppPalette::gold,
               .emphasis = &AppPalette::textSecondary,
               .inlineCode = &AppPalette::textSecondary,
               .inlineCodeFill = &AppPalette::surfaceHigh};
  double hudWashOpacity = 0.07;     // inline code's fill and the code box's border
  double hudCodeBoxOpacity = 0.35;  // of kShadow
  int hudSelectionAlpha = 90;
  double selectionOpacity = 0.3;  // the window's looks
};

// The company field's suggestion panel: a card of rows, each a logo beside the name above the domain.
struct CompanyPickerStyle {
  int rowLogo = 22;
  int rowPadH = 12, rowPadV = 9, rowGap = 10;  // the gap is between the logo and the text
  int lineGap = 2;                             // between the name and the domain
  int rowHoverMs = 120;
  double rowHoverOpacity = 0.05;
  int messagePadV = 12;
  int cardPad = 6;  // above the first row and below the last
  double cardRadius = 12, borderWidth = 1;
  double shadowDy = 4, shadowBlur = 8, shadowOpacity = 0.22;
  int defaultWidth = 320;  // while the field has no width yet
  double fieldLogo = 20;   // the chosen company's, at the end of the field
  TextStyle name{.size = 13, .weight = 500};
  TextStyle domain{.size = 11.5, .weight = 400};
  TextStyle message{.size = 12.5, .weight = 400};
  PaletteRole rowWash = &AppPalette::overlay;
  PaletteRole nameInk = &AppPalette::textPrimary, domainInk = &AppPalette::textMuted;
  PaletteRole messageInk = &AppPalette::textMuted;
  PaletteRole fill = &AppPalette::surfaceHigh, border = &AppPalette::border;
};

// The kit's standard looks, one per control.
namespace kit_style {
inline const PremiumButtonStyle& button() {
  static const PremiumButtonStyle s;
  return s;
}
inline const GlassButtonStyle& glassButton() {
  static const GlassButtonStyle s;
  return s;
}
inline const PremiumCheckboxStyle& checkbox() {
  static const PremiumCheckboxStyle s;
  return s;
}
inline const PremiumFieldStyle& field() {
  static const PremiumFieldStyle s;
  return s;
}
inline const PremiumSelectStyle& select() {
  static const PremiumSelectStyle s;
  return s;
}
inline const PillStyle& pill() {
  static const PillStyle s;
  return s;
}
inline const LinkButtonStyle& linkButton() {
  static const LinkButtonStyle s;
  return s;
}
inline const InfoBarStyle& infoBar() {
  static const InfoBarStyle s;
  return s;
}
inline const DialogCloseButtonStyle& dialogCloseButton() {
  static const DialogCloseButtonStyle s;
  return s;
}
inline const KitScrollBarStyle& scrollBar() {
  static const KitScrollBarStyle s;
  return s;
}
inline const StepDialogStyle& stepDialog() {
  static const StepDialogStyle s;
  return s;
}
inline const AppDialogStyle& appDialog() {
  static const AppDialogStyle s;
  return s;
}
inline const DialogErrorStyle& dialogError() {
  static const DialogErrorStyle s;
  return s;
}
inline const MenuFlyoutStyle& menuFlyout() {
  static const MenuFlyoutStyle s;
  return s;
}
inline const PasswordBoxStyle& passwordBox() {
  static const PasswordBoxStyle s;
  return s;
}
inline const MarkdownViewStyle& markdownView() {
  static const MarkdownViewStyle s;
  return s;
}
inline const CompanyPickerStyle& companyPicker() {
  static const CompanyPickerStyle s;
  return s;
}
}  // namespace kit_style

// Colours of the kit that no palette role holds.
namespace kit_style {
inline const QColor kShadow{0, 0, 0};  // drop shadows and dialog barriers, given their opacity
inline const QColor kStepDialogShadow{0, 0, 0, 128};
// The brand mark keeps its colours in every palette.
inline const QColor kBrandGreen{0x00, 0x4E, 0x23};
inline const QColor kBrandOffWhite{0xF9, 0xF9, 0xF8};
// The display's answers are set a shade softer than its primary text.
inline const QColor kHudMarkdownText{0xE4, 0xE4, 0xE7};

// A dialog card's shadow: light under a light canvas, deep under a dark one.
inline QColor dialogShadow(const AppPalette& palette) {
  return withOpacity(kShadow, relativeLuminance(palette.canvas) > 0.5 ? 0.14 : 0.48);
}
}  // namespace kit_style
