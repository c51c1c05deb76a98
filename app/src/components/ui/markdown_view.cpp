#include "components/ui/markdown_view.h"

#include "components/ui/kit_style.h"
#include "markdown_code_highlighter.h"
#include "theme.h"

#include <engine/change_notifier.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QHash>
#include <QVariant>

#include <cmath>

#include <vector>

namespace {

// Resources are never loaded, neither from the network nor from disk: an image is an empty box.
class OfflineDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int type, const QUrl&) override {
    if (type == QTextDocument::ImageResource) {
      QImage empty(1, 1, QImage::Format_ARGB32_Premultiplied);
      empty.fill(Qt::transparent);
      return empty;
    }
    return QByteArray();
  }
};

struct Look {
  QColor text, strong, inlineCode, inlineCodeBg, blockBg, blockBorder, bullet, link, selection;
  QColor emphasis;  // none: emphasis keeps the text colour
  double size = 14.5;
  double letterSpacing = 0;
  double lineHeight = 1.62;
  double inlineCodeSize = 13;
  int strongWeight = 600;
  double paragraphGap = 4;
  double blockGap = 12;
  double blockRadius = 10;
  double blockPad = 14;
  double listIndent = 14;
  double bulletGap = 6;
};

QColor withAlphaOf(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

Look lookFor(MarkdownStyle style) {
  Look l;
  if (style == MarkdownStyle::hud) {
    const AppPalette& hud = AppPalette::hud();
    l.text = kit_style::kHudMarkdownText;
    l.strong = hud.gold;
    l.inlineCode = hud.accentBright;
    l.inlineCodeBg = withAlphaOf(hud.overlay, qRound(255 * 0.07));
    l.blockBg = withAlphaOf(kit_style::kShadow, qRound(255 * 0.35));
    l.blockBorder = withAlphaOf(hud.overlay, qRound(255 * 0.07));
    l.bullet = hud.textTertiary;
    l.link = hud.accentBright;
    l.selection = withAlphaOf(hud.accentBright, 90);
    return l;
  }
  const AppPalette& p = AppColors::active();
  l.text = p.textPrimary;
  l.strong = p.textPrimary;
  l.inlineCode = p.accent;
  l.inlineCodeBg = p.hairline;
  // The code colours are made for a dark background, so code blocks stay dark in both palettes.
  l.blockBg = AppPalette::dark().surfaceHigh;
  l.blockBorder = p.border;
  l.bullet = p.textTertiary;
  l.link = p.accent;
  l.selection = withOpacity(p.accent, 0.3);
  l.size = 14;
  l.lineHeight = 1.55;
  if (style == MarkdownStyle::reading) {
    l.strong = p.gold;
    l.emphasis = p.textSecondary;
    l.inlineCode = p.textSecondary;
    l.inlineCodeBg = p.surfaceHigh;
    l.size = 16;
    l.lineHeight = 1.72;
    l.letterSpacing = 0.05;
    l.inlineCodeSize = 14;
    l.blockRadius = 8;
    l.listIndent = 16;
    l.bulletGap = 8;
  }
  return l;
}

QFont textFont(double size, int weight, double letterSpacing = 0) {
  TextStyle s{.size = size, .weight = weight};
  if (letterSpacing != 0) s.letterSpacing = letterSpacing;
  return s.font();
}

QFont monoFont(double size) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(qMax(1, qRound(size)));
  f.setStyleHint(QFont::Monospace);
  return f;
}

bool isCodeBlock(const QTextBlock& b) {
  const QTextBlockFormat f = b.blockFormat();
  return f.hasProperty(QTextFormat::BlockCodeFence) || f.hasProperty(QTextFormat::BlockCodeLanguage) ||
         f.nonBreakableLines();
}

}  // namespace

struct MarkdownView::Document {
  explicit Document(MarkdownStyle style) : look(lookFor(style)) {}
  Look look;
  OfflineDocument doc;
  double width = -1;
  // One fenced or indented code block: its first and last document block and its text.
  struct Code {
    int first, last;
    QString text;
    bool coloured = false;
  };
  std::vector<Code> code;
  struct Marker {
    int block;
    QString text;
  };
  std::vector<Marker> markers;
  engine::ListenerGuard highlighted;
  bool listening = false;

  void setWidth(double w) {
    if (w == width) return;
    width = w;
    doc.setTextWidth(w);
  }
};

MarkdownView::MarkdownView(MarkdownStyle style, QWidget* parent)
    : QWidget(parent), style_(style), doc_(std::make_unique<Document>(style)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  doc_->doc.setDocumentMargin(0);
  doc_->doc.setUndoRedoEnabled(false);
}

MarkdownView::~MarkdownView() = default;

const QTextDocument* MarkdownView::document() const { return &doc_->doc; }

int MarkdownView::pendingCodeBlocks() const {
  int n = 0;
  for (const auto& c : doc_->code) n += c.coloured ? 0 : 1;
  return n;
}

void MarkdownView::setMarkdown(const QString& text) {
  if (text == text_) return;
  text_ = text;
  anchor_ = cursor_ = -1;
  rebuild();
  updateGeometry();
  update();
}

void MarkdownView::rebuild() {
  const Look& look = doc_->look;
  QTextDocument& doc = doc_->doc;
  doc_->code.clear();
  doc_->markers.clear();
  doc_->highlighted.reset();
  doc_->listening = false;
  doc.setDefaultFont(textFont(look.size, 400, look.letterSpacing));
  doc.setIndentWidth(look.listIndent);
  doc.setMarkdown(text_, QTextDocument::MarkdownDialectGitHub);

  // One edit for all the restyling below: the layout runs once at its end, not once per change.
  QTextCursor edit(&doc);
  edit.beginEditBlock();
  // Images go entirely: nothing of them (not even a fallback icon) is drawn.
  {
    std::vector<int> images;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat())
          for (int i = 0; i < it.fragment().length(); ++i) images.push_back(it.fragment().position() + i);
    QTextCursor c(&doc);
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
      c.setPosition(*it);
      c.setPosition(*it + 1, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    }
  }

  struct Span {
    int start, length;
    QTextCharFormat format;
  };
  std::vector<Span> spans;
  QTextCursor cursor(&doc);
  const double lineBox = look.size * look.lineHeight;
  const double codeLine = CodeSyntaxHighlighter::kFontSize * CodeSyntaxHighlighter::kLineHeight;
  QHash<QTextList*, bool> orderedLists;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const bool code = isCodeBlock(b);
    const bool listItem = b.textList() != nullptr;
    const QTextBlock next = b.next();
    QTextBlockFormat bf = b.blockFormat();
    bf.setTopMargin(0);
    if (code) {
      const bool first =
          doc_->code.empty() || doc_->code.back().last != b.previous().blockNumber() || !b.previous().isValid();
      if (first)
        doc_->code.push_back({b.blockNumber(), b.blockNumber(), b.text()});
      else {
        doc_->code.back().last = b.blockNumber();
        doc_->code.back().text += QLatin1Char('\n') + b.text();
      }
      bf.setLeftMargin(look.blockPad);
      bf.setRightMargin(look.blockPad);
      // Vertical margins collapse (the larger one wins), so the gap above is part of the top margin.
      if (first) bf.setTopMargin(look.blockPad + (b.previous().isValid() ? look.paragraphGap + look.blockGap : 0));
      const bool last = !next.isValid() || !isCodeBlock(next);
      bf.setBottomMargin(last ? look.blockPad + (next.isValid() ? look.blockGap : 0) : 0);
      bf.setLineHeight(codeLine, QTextBlockFormat::FixedHeight);
      bf.setNonBreakableLines(false);  // long lines wrap inside the box instead of running past it
    } else {
      bf.setLineHeight(lineBox, QTextBlockFormat::FixedHeight);
      double below = look.paragraphGap;
      if (next.isValid()) {
        const bool sameList = listItem && next.textList() == b.textList();
        if (!sameList) below += look.blockGap;
      } else {
        below = 0;
      }
      bf.setBottomMargin(below);
      if (const int level = bf.headingLevel(); level > 0) {
        const double size = look.size * (level == 1 ? 1.3 : level == 2 ? 1.18 : 1.06);
        bf.setLineHeight(size * 1.4, QTextBlockFormat::FixedHeight);
      }
    }
    cursor.setPosition(b.position());
    cursor.setBlockFormat(bf);
    if (listItem) {
      // The view paints the markers itself, in the bullet colour and on the text's baseline.
      QTextList* list = b.textList();
      QTextListFormat lf = list->format();
      if (!orderedLists.contains(list)) {
        const auto st = lf.style();
        const bool ordered = st == QTextListFormat::ListDecimal || st == QTextListFormat::ListLowerAlpha ||
                             st == QTextListFormat::ListUpperAlpha || st == QTextListFormat::ListLowerRoman ||
                             st == QTextListFormat::ListUpperRoman;
        orderedLists.insert(list, ordered);
      }
      const bool ordered = orderedLists.value(list);
      const QString marker = ordered ? QStringLiteral("%1.").arg(list->itemNumber(b) + 1) : QStringLiteral("\u2022");
      if (lf.style() != QTextListFormat::ListStyleUndefined) {
        lf.setProperty(QTextFormat::ListStyle, int(QTextListFormat::ListStyleUndefined));
        if (ordered) lf.setIndent(lf.indent() + 1);
        list->setFormat(lf);
      }
      doc_->markers.push_back({b.blockNumber(), marker});
    }
    const int heading = bf.headingLevel();
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      const QTextCharFormat in = frag.charFormat();
      QTextCharFormat out;
      const bool mono = in.fontFixedPitch() || in.fontFamilies().toStringList().contains(QStringLiteral("monospace")) ||
                        in.font().styleHint() == QFont::Monospace;
      if (code) {
        out.setFont(monoFont(CodeSyntaxHighlighter::kFontSize), QTextCharFormat::FontPropertiesAll);
        out.setForeground(CodeSyntaxHighlighter::kBaseColor);
      } else if (mono) {
        out.setFont(monoFont(look.inlineCodeSize), QTextCharFormat::FontPropertiesAll);
        out.setForeground(look.inlineCode);
        out.setBackground(look.inlineCodeBg);
      } else {
        const bool strong = in.fontWeight() >= QFont::DemiBold;
        double size = look.size;
        if (heading > 0) size = look.size * (heading == 1 ? 1.3 : heading == 2 ? 1.18 : 1.06);
        QFont f = textFont(size, strong || heading > 0 ? look.strongWeight : 400, look.letterSpacing);
        f.setItalic(in.fontItalic());
        f.setStrikeOut(in.fontStrikeOut());
        out.setFont(f, QTextCharFormat::FontPropertiesAll);
        out.setForeground(strong                                         ? look.strong
                          : in.fontItalic() && look.emphasis.isValid() ? look.emphasis
                                                                         : look.text);
      }
      if (in.isAnchor()) {
        out.setAnchor(true);
        out.setAnchorHref(in.anchorHref());
        out.setForeground(look.link);
        out.setFontUnderline(true);
      }
      spans.push_back({frag.position(), frag.length(), out});
    }
  }
  for (const Span& s : spans) {
    cursor.setPosition(s.start);
    cursor.setPosition(s.start + s.length, QTextCursor::KeepAnchor);
    cursor.setCharFormat(s.format);
  }
  edit.endEditBlock();
  doc_->width = -1;
  doc_->setWidth(width() > 0 ? width() : 600);
  applyCodeColours();
}

void MarkdownView::applyCodeColours() {
  QTextDocument& doc = doc_->doc;
  auto& highlighter = CodeSyntaxHighlighter::shared();
  bool waiting = false;
  QTextCursor edit(&doc);
  edit.beginEditBlock();
  for (auto& code : doc_->code) {
    if (code.coloured) continue;
    if (!highlighter.isReady(code.text)) {
      highlighter.format(code.text);  // queues it on the worker
      waiting = true;
      continue;
    }
    const auto tree = highlighter.format(code.text);
    const int start = doc.findBlockByNumber(code.first).position();
    QTextCursor c(&doc);
    for (const QTextLayout::FormatRange& r : CodeSyntaxHighlighter::formatRanges(*tree)) {
      if (r.length <= 0 || !r.format.hasProperty(QTextFormat::ForegroundBrush)) continue;
      c.setPosition(start + r.start);
      c.setPosition(qMin(start + r.start + r.length, start + int(code.text.size())), QTextCursor::KeepAnchor);
      QTextCharFormat colour;
      colour.setForeground(r.format.foreground());
      c.mergeCharFormat(colour);
    }
    code.coloured = true;
  }
  edit.endEditBlock();
  if (waiting && !doc_->listening) {
    doc_->listening = true;
    // Colours come from the worker: paint again as each block's arrive.
    doc_->highlighted = engine::ListenerGuard(highlighter.highlighted(), [this] {
      applyCodeColours();
      update();
    });
  } else if (!waiting && doc_->listening) {
    doc_->listening = false;
    doc_->highlighted.reset();
  }
}

void MarkdownView::setSelectable(bool selectable) {
  if (selectable == selectable_) return;
  selectable_ = selectable;
  if (!selectable) clearSelection();
  setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
  setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
}

int MarkdownView::heightForWidth(int width) const {
  doc_->setWidth(width);
  return int(std::ceil(doc_->doc.size().height()));
}

QSize MarkdownView::sizeHint() const {
  const int w = width() > 0 ? width() : 600;
  return {w, heightForWidth(w)};
}

void MarkdownView::resizeEvent(QResizeEvent* e) {
  doc_->setWidth(e->size().width());
  QWidget::resizeEvent(e);
}

void MarkdownView::paintEvent(QPaintEvent* e) {
  doc_->setWidth(width());
  const Look& look = doc_->look;
  QTextDocument& doc = doc_->doc;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(e->rect());
  // Code blocks: the rounded box the text document cannot draw, under the text.
  for (const auto& code : doc_->code) {
    const QTextBlock first = doc.findBlockByNumber(code.first);
    const QTextBlock last = doc.findBlockByNumber(code.last);
    if (!first.layout() || !last.layout() || last.layout()->lineCount() == 0 || first.layout()->lineCount() == 0)
      continue;
    const double top = first.layout()->position().y() + first.layout()->lineAt(0).y() - look.blockPad;
    const QTextLine end = last.layout()->lineAt(last.layout()->lineCount() - 1);
    const double bottom = last.layout()->position().y() + end.y() + end.height() + look.blockPad;
    const QRectF box(0.5, top + 0.5, width() - 1.0, bottom - top - 1.0);
    if (!box.intersects(e->rect())) continue;
    p.setPen(QPen(look.blockBorder, 1));
    p.setBrush(look.blockBg);
    p.drawRoundedRect(box, look.blockRadius, look.blockRadius);
  }
  QAbstractTextDocumentLayout::PaintContext ctx;
  ctx.clip = QRectF(e->rect());
  ctx.palette.setColor(QPalette::Text, look.text);
  if (anchor_ >= 0 && cursor_ >= 0 && anchor_ != cursor_) {
    QAbstractTextDocumentLayout::Selection sel;
    sel.cursor = QTextCursor(&doc);
    sel.cursor.setPosition(anchor_);
    sel.cursor.setPosition(cursor_, QTextCursor::KeepAnchor);
    sel.format.setBackground(look.selection);
    ctx.selections.push_back(sel);
  }
  doc.documentLayout()->draw(&p, ctx);
  if (!doc_->markers.empty()) {
    const QFont font = textFont(look.size, 400);
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(look.bullet);
    for (const auto& m : doc_->markers) {
      const QTextBlock b = doc.findBlockByNumber(m.block);
      if (!b.layout() || b.layout()->lineCount() == 0) continue;
      const QTextLine line = b.layout()->lineAt(0);
      const double baseline = b.layout()->position().y() + line.y() + line.ascent();
      const double textLeft = b.layout()->position().x() + line.x();
      const double x = textLeft - look.bulletGap - fm.horizontalAdvance(m.text);
      if (baseline + fm.descent() < e->rect().top() || baseline - fm.ascent() > e->rect().bottom()) continue;
      p.drawText(QPointF(std::max(0.0, x), baseline), m.text);
    }
  }
}

int MarkdownView::hitPosition(QPointF pos) const {
  doc_->setWidth(width());
  const int hit = doc_->doc.documentLayout()->hitTest(pos, Qt::FuzzyHit);
  return hit < 0 ? 0 : hit;
}

QString MarkdownView::selectedText() const {
  if (anchor_ < 0 || cursor_ < 0 || anchor_ == cursor_) return {};
  QTextCursor c(&doc_->doc);
  c.setPosition(anchor_);
  c.setPosition(cursor_, QTextCursor::KeepAnchor);
  QString text = c.selectedText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  text.remove(QChar::ObjectReplacementCharacter);
  return text;
}

void MarkdownView::selectAll() {
  if (!selectable_) return;
  anchor_ = 0;
  QTextCursor c(&doc_->doc);
  c.movePosition(QTextCursor::End);
  cursor_ = c.position();
  update();
}

void MarkdownView::clearSelection() {
  if (anchor_ == -1 && cursor_ == -1) return;
  anchor_ = cursor_ = -1;
  update();
}

void MarkdownView::copySelection() const {
  const QString text = selectedText();
  if (text.isEmpty()) return;
  QGuiApplication::clipboard()->setText(text);
}

void MarkdownView::mousePressEvent(QMouseEvent* e) {
  if (!selectable_ || e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  anchor_ = cursor_ = hitPosition(e->position());
  dragging_ = true;
  update();
}

void MarkdownView::mouseMoveEvent(QMouseEvent* e) {
  if (!selectable_ || !dragging_) {
    e->ignore();
    return;
  }
  cursor_ = hitPosition(e->position());
  update();
}

void MarkdownView::mouseReleaseEvent(QMouseEvent* e) {
  if (!selectable_ || !dragging_) {
    e->ignore();
    return;
  }
  dragging_ = false;
  cursor_ = hitPosition(e->position());
  update();
  // The X11 selection buffer gets what was marked, so a middle click pastes it.
  const QString text = selectedText();
  if (!text.isEmpty() && QGuiApplication::clipboard()->supportsSelection())
    QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
}

void MarkdownView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!selectable_) {
    e->ignore();
    return;
  }
  QTextCursor c(&doc_->doc);
  c.setPosition(hitPosition(e->position()));
  c.select(QTextCursor::WordUnderCursor);
  anchor_ = c.anchor();
  cursor_ = c.position();
  dragging_ = false;
  update();
}

void MarkdownView::keyPressEvent(QKeyEvent* e) {
  if (selectable_ && e->matches(QKeySequence::Copy)) {
    copySelection();
    return;
  }
  if (selectable_ && e->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  QWidget::keyPressEvent(e);
}
