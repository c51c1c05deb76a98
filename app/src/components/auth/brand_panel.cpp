/*
 * Lays out the branding column of the sign-in page, centred between two equal stretches, and
 * paints a headline and a vertical rule by hand. The constructor creates the child widgets without
 * colours and ends with restyle(), which looks up the AuthSite for this widget and hands the text
 * views their styles. The headline and the rule keep no colour of their own but look the site up
 * at each paint, so a change of colours needs only a repaint there. The getters read the text back
 * from the child widgets.
 */
#include "components/auth/brand_panel.h"

#include "components/ui/kit_accessibility.h"

#include "components/auth/auth_site.h"
#include "components/auth/auth_style.h"
#include "components/ui/brand_glyph.h"
#include "components/ui/text_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

// Large display text whose ink fades towards its bottom.
class DisplayHeadline : public QWidget {
 public:
  explicit DisplayHeadline(QString text, QWidget* parent = nullptr) : QWidget(parent), text_(std::move(text)) {
    setAccessibleRole(this, QAccessible::Heading);
    // replace() works in place, so it runs on a copy: text_ keeps its line breaks for painting
    // while the accessible name reads as one line.
    setAccessibleName(QString(text_).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  const QString& text() const { return text_; }
  QSize sizeHint() const override {
    const QFontMetricsF fm(style().font());
    double w = 0;
    for (const QString& line : text_.split('\n')) w = std::max(w, fm.horizontalAdvance(line));
    // Height is one line box per line, and lines are one more than the breaks: one '\n' gives two
    // boxes.
    return {int(w) + auth_style::kHeadlinePad,
            int(lineBox() * text_.count('\n') + lineBox()) + auth_style::kHeadlinePad};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AuthSite& s = authSiteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient ink(0, 0, 0, height());
    ink.setColorAt(0, s.ink);
    ink.setColorAt(1, withOpacity(s.ink, auth_style::kHeadlineFade));
    // Text is drawn with the pen, so the gradient has to be the pen's brush. It spans the widget's
    // height, so the lines share one fade instead of each having its own.
    p.setPen(QPen(QBrush(ink), 1));
    p.setFont(style().font());
    const QFontMetricsF fm(style().font());
    // y is a baseline: the glyph height is centred in the line box, then the ascent added. A box
    // of 50 with a height of 40 and an ascent of 30 gives 35.
    double y = (lineBox() - fm.height()) / 2 + fm.ascent();
    for (const QString& line : text_.split('\n')) {
      p.drawText(QPointF(0, y), line);
      y += lineBox();
    }
  }

 private:
  static const TextStyle& style() { return auth_style::kHeadline; }
  // The line height is a factor of the font size and is read without a test, so kHeadline must
  // have one set.
  double lineBox() const { return style().size * *style().lineHeight; }
  QString text_;
};

BrandPanel::BrandPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BrandPanel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(auth_style::kBrandMargins);
  outer->addStretch(1);
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  auto* mark = new QHBoxLayout;
  mark->setSpacing(auth_style::kMarkGap);
  mark->addWidget(new BrandGlyph(auth_style::kMarkSize));
  name_ = new TextView(QStringLiteral("Vantrelle"));
  mark->addWidget(name_, 0, Qt::AlignVCenter);
  mark->addStretch(1);
  column->addLayout(mark);
  column->addSpacing(auth_style::kMarkHeadlineGap);
  // The macOS headline promised a window nobody else sees; on X11 a screen share shows it.
  headline_ = new DisplayHeadline(QStringLiteral("The AI interview\ncopilot at your side."));
  column->addWidget(headline_);
  column->addSpacing(auth_style::kHeadlineGap);
  description_ = new TextView(QStringLiteral(
      "Vantrelle listens to your interview, understands the question, and puts the words you should say on your "
      "screen, in about a second. Share one window, not your screen, to keep it to yourself."));
  description_->setMaximumWidth(auth_style::kDescriptionWidth);
  column->addWidget(description_);
  column->addSpacing(auth_style::kDescriptionGap);
  platform_ = new TextView(QStringLiteral("LINUX · X11 & XWAYLAND"));
  column->addWidget(platform_);
  outer->addLayout(column);
  outer->addStretch(1);
  // Has to come last, as it uses the text views and the headline created above.
  restyle();
}

QString BrandPanel::headline() const { return headline_->text(); }
QString BrandPanel::description() const { return description_->text(); }
QString BrandPanel::platformLine() const { return platform_->text(); }

void BrandPanel::restyle() {
  const AuthSite& s = authSiteOf(this);
  name_->setStyle(auth_style::kBrandName.withColor(s.ink));
  description_->setStyle(auth_style::kDescription.withColor(s.softInk));
  platform_->setStyle(s.mono());
  headline_->update();
}

FadingDivider::FadingDivider(QWidget* parent) : QWidget(parent) {
  setFixedWidth(1);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FadingDivider::paintEvent(QPaintEvent*) {
  const AuthSite& s = authSiteOf(this);
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, withOpacity(s.border, 0));
  g.setColorAt(0.5, s.border);
  g.setColorAt(1, withOpacity(s.border, 0));
  QPainter(this).fillRect(rect(), g);
}
