#include "components/ui/markdown_view.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "markdown_code_highlighter.h"
#include "theme.h"

#include <engine/change_notifier.h>

#include <QAbstractScrollArea>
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
  double size = 0;
  double letterSpacing = 0;
  double lineHeight = 0;
  double inlineCodeSize = 0;
  double blockRadius = 0;
  double listIndent = 0;
  double bulletGap = 0;
};

QColor withAlphaOf(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

Look lookFor(MarkdownStyle style) {
  const MarkdownViewStyle& s = kit_style::markdownView();
  const MarkdownViewStyle::Look& m = style == MarkdownStyle::hud       ? s.hud
                                     : style == MarkdownStyle::reading ? s.reading
                                                                       : s.palette;
  Look l;
  l.size = m.size;
  l.letterSpacing = m.letterSpacing;
  l.lineHeight = m.lineHeight;
  l.inlineCodeSize = m.inlineCodeSize;
  l.blockRadius = m.blockRadius;
  l.listIndent = m.listIndent;
  l.bulletGap = m.bulletGap;
  if (style == MarkdownStyle::hud) {
    const AppPalette& hud = AppPalette::hud();
    const int wash = qRound(255 * s.hudWashOpacity);
    l.text = kit_style::kHudMarkdownText;
    l.strong = hud.*m.strong;
    l.inlineCode = hud.*m.inlineCode;
    l.inlineCodeBg = withAlphaOf(hud.*m.inlineCodeFill, wash);
    l.blockBg = withAlphaOf(kit_style::kShadow, qRound(255 * s.hudCodeBoxOpacity));
    l.blockBorder = withAlphaOf(hud.*m.codeBoxBorder, wash);
    l.bullet = hud.*m.bullet;
    l.link = hud.*m.link;
    l.selection = withAlphaOf(hud.*m.selection, s.hudSelectionAlpha);
    return l;
  }
  const AppPalette& p = AppColors::active();
  l.text = p.*m.text;
  l.strong = p.*m.strong;
  if (m.emphasis) l.emphasis = p.*m.emphasis;
  l.inlineCode = p.*m.inlineCode;
  l.inlineCodeBg = p.*m.inlineCodeFill;
  // The code colours are made for a dark background, so code blocks stay dark in both palettes.
  l.blockBg = AppPalette::dark().*m.codeBoxFill;
  l.blockBorder = p.*m.codeBoxBorder;
  l.bullet = p.*m.bullet;
  l.link = p.*m.link;
  l.selection = withOpacity(p.*m.selection, s.selectionOpacity);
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

// The space below a block: a paragraph's gap, and the block gap where a list or a code box ends.
double gapBelow(const QTextBlock& b) {
  const MarkdownViewStyle& look = kit_style::markdownView();
  const QTextBlock next = b.next();
  if (isCodeBlock(b)) {
    const bool last = !next.isValid() || !isCodeBlock(next);
    return last ? look.blockPad + (next.isValid() ? look.blockGap : 0) : 0;
  }
  if (!next.isValid()) return 0;
  const bool sameList = b.textList() != nullptr && next.textList() == b.textList();
  return look.paragraphGap + (sameList ? 0 : look.blockGap);
}

int indentOf(QStringView line) {
  int n = 0;
  for (const QChar c : line) {
    if (c == u' ')
      ++n;
    else if (c == u'\t')
      n += 4 - n % 4;
    else
      break;
  }
  return n;
}

// Whether a line that starts at the margin opens a list item, or may once the rest of an
// unfinished last line arrives (a run of digits may still become "3. ").
bool opensListItem(QStringView line, bool finished) {
  if (line.isEmpty()) return false;
  const auto markerEnds = [&](qsizetype i) {
    return i >= line.size() || line[i] == u' ' || line[i] == u'\t' || line[i] == u'\r';
  };
  if (line[0] == u'-' || line[0] == u'*' || line[0] == u'+') return markerEnds(1);
  qsizetype i = 0;
  while (i < line.size() && i < 10 && line[i] >= u'0' && line[i] <= u'9') ++i;
  if (i == 0 || i > 9) return false;
  if (i == line.size()) return !finished;
  return (line[i] == u'.' || line[i] == u')') && markerEnds(i + 1);
}

// A line without its indentation and the quote and list markers before its content.
QStringView contentOf(QStringView line) {
  for (;;) {
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    line = line.mid(i);
    if (line.startsWith(u'>')) {
      line = line.mid(1);
    } else if (opensListItem(line, true)) {
      qsizetype j = 0;
      while (j < line.size() && line[j] != u' ' && line[j] != u'\t') ++j;
      line = line.mid(j);
    } else {
      return line;
    }
  }
}

// The length of a run of three or more fence characters opening `s` (0: no fence).
int fenceRun(QStringView s) {
  if (s.isEmpty() || (s[0] != u'`' && s[0] != u'~')) return 0;
  qsizetype n = 0;
  while (n < s.size() && s[n] == s[0]) ++n;
  if (n < 3) return 0;
  // A backtick fence's info string holds no backtick: such a line is inline code.
  if (s[0] == u'`' && s.mid(n).contains(u'`')) return 0;
  return int(n);
}

// Where the source can be cut so that its two parts parsed apart give the blocks of the whole
// parsed at once: the start of a line at the margin, after a blank line and outside fenced code,
// that opens no list item (which would join a list above it). The scan trusts no cut past a
// construct that may reach over blank lines in ways a line-by-line look can't follow (a fence
// inside a list or a quote, raw HTML), and a link definition anywhere reaches every link, so a
// text holding one is never cut (-1). Gives the last cut at or after `from`, which is 0 or an
// earlier cut; `from` itself when there is none further.
int lastCut(QStringView text, int from) {
  int cut = from;
  bool blankBefore = false;
  bool seen = from > 0;
  bool rowBefore = false;  // the last line with text may be a table's
  bool trusted = true;
  QChar fence;
  int fenceLength = 0;  // inside fenced code while above 0
  for (qsizetype start = from; start < text.size();) {
    qsizetype end = text.indexOf(u'\n', start);
    const bool finished = end >= 0;
    if (!finished) end = text.size();
    const QStringView line = text.mid(start, end - start);
    const qsizetype lineStart = start;
    start = end + 1;
    const int indent = indentOf(line);
    if (fenceLength > 0) {
      const QStringView s = line.trimmed();
      if (indent <= 3 && fenceRun(s) >= fenceLength && s[0] == fence && s.mid(fenceRun(s)).trimmed().isEmpty())
        fenceLength = 0;
      continue;
    }
    if (line.trimmed().isEmpty()) {
      blankBefore = true;
      continue;
    }
    const QStringView body = contentOf(line);
    if (body.startsWith(u'[') && body.indexOf(u"]:") > 0) return -1;
    // A table ends its document in a block of its own: the part before a cut doesn't end in one.
    if (trusted && blankBefore && seen && !rowBefore && indent == 0 && !opensListItem(line, finished))
      cut = int(lineStart);
    blankBefore = false;
    seen = true;
    rowBefore = line.contains(u'|');
    if (!trusted) continue;
    if (const int run = fenceRun(body); run > 0) {
      if (body.data() == line.data()) {
        fence = body[0];
        fenceLength = run;
      } else {
        trusted = false;
      }
    } else if (body.startsWith(u'<')) {
      trusted = false;
    }
  }
  return cut;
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
  // A streamed answer only grows, and only its last blocks change: the source before `cut` is
  // parsed, styled and laid out once, into the first `kept` blocks; a new text with the same
  // start parses and lays out again only what follows.
  OfflineDocument piece;  // a part of the source parsed alone, before its blocks join `doc`
  QString source;         // the text `doc` shows
  int cut = 0;
  int kept = 0;
  // Heights measured for the text, by width.
  std::vector<std::pair<int, int>> heights;
  // The shown part as last painted, drawn again after an edit of the text, its colours or its
  // layout, a new width or selection; a swipe or a repaint of a part copies it.
  struct Painted {
    quint64 revision;
    double width;
    int anchor, cursor;
    bool operator==(const Painted&) const = default;
  };
  quint64 revision = 0;
  PaintedPicture<Painted> picture;

  void setWidth(double w) {
    if (w == width) return;
    width = w;
    doc.setTextWidth(w);
  }
  // Parses `markdown` alone and appends its blocks, as they are, after the document's last block.
  // False for a part holding a table, whose frame the copy does not carry: the caller parses the
  // whole text then.
  bool append(const QString& markdown);
  // Drops the blocks from `first` on, and what was noted of them.
  void truncate(int first);
};

bool MarkdownView::Document::append(const QString& markdown) {
  piece.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
  if (!piece.rootFrame()->childFrames().isEmpty()) return false;
  QTextCursor c(&doc);
  c.movePosition(QTextCursor::End);
  QHash<QTextList*, QTextList*> lists;
  QTextBlock b = piece.begin();
  // A part that opens with no paragraph (a rule, an empty quote) leaves the first block of its
  // own document empty: the whole has no such block.
  if (b.length() == 1 && b.blockFormat().properties().isEmpty()) b = b.next();
  for (; b.isValid(); b = b.next()) {
    QTextBlockFormat bf = b.blockFormat();
    bf.clearProperty(QTextFormat::ObjectIndex);  // the list is the piece's: the copy joins its own
    c.insertBlock(bf, b.charFormat());
    if (QTextList* list = b.textList()) {
      QTextList*& copy = lists[list];
      if (copy)
        copy->add(c.block());
      else
        copy = c.createList(list->format());
    }
    for (auto it = b.begin(); !it.atEnd(); ++it) c.insertText(it.fragment().text(), it.fragment().charFormat());
  }
  return true;
}

void MarkdownView::Document::truncate(int first) {
  if (doc.blockCount() > first) {
    const QTextBlock last = doc.findBlockByNumber(first - 1);
    QTextCursor c(&doc);
    c.setPosition(last.position() + last.length() - 1);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  std::erase_if(markers, [&](const Marker& m) { return m.block >= first; });
  std::erase_if(code, [&](const Code& c) { return c.first >= first; });
  if (!code.empty() && code.back().last >= first) {
    // A code box that went on past the kept blocks ends at them until the rest is styled again.
    Code& box = code.back();
    box.last = first - 1;
    box.text.clear();
    for (int n = box.first; n <= box.last; ++n)
      box.text += (n > box.first ? QStringLiteral("\n") : QString()) + doc.findBlockByNumber(n).text();
    box.coloured = false;
  }
}

MarkdownView::MarkdownView(MarkdownStyle style, QWidget* parent)
    : QWidget(parent), style_(style), doc_(std::make_unique<Document>(style)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  doc_->doc.setDocumentMargin(0);
  doc_->doc.setUndoRedoEnabled(false);
  connect(&doc_->doc, &QTextDocument::contentsChanged, this, [this] { ++doc_->revision; });
}

namespace {
// The views holding a picture, the one painted last at the end: a few pages' worth is kept.
std::vector<MarkdownView*>& pictureHolders() {
  static std::vector<MarkdownView*> holders;
  return holders;
}
constexpr std::size_t kPicturesKept = 4;
}  // namespace

MarkdownView::~MarkdownView() { std::erase(pictureHolders(), this); }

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
  const MarkdownViewStyle& kit = kit_style::markdownView();
  Document& d = *doc_;
  QTextDocument& doc = d.doc;
  d.heights.clear();
  const bool grows =
      d.kept > 0 && text_.size() >= d.cut && QStringView(text_).left(d.cut) == QStringView(d.source).left(d.cut);
  const int cut = lastCut(text_, grows ? d.cut : 0);
  d.source = text_;
  // One edit for all the changes below: the layout runs once at its end, and only over the
  // blocks that changed.
  QTextCursor edit(&doc);
  int from = 0;  // the first block to style
  bool parsed = false;
  if (grows && cut >= 0) {
    edit.beginEditBlock();
    d.truncate(d.kept);
    from = d.kept;
    parsed = cut == d.cut || d.append(text_.mid(d.cut, cut - d.cut));
    if (parsed) {
      d.kept = doc.blockCount();
      d.cut = cut;
      parsed = d.append(text_.mid(cut));
    }
    if (!parsed) {
      // A table in the new part: the whole text is parsed again, as a first text is.
      edit.endEditBlock();
      from = 0;
    }
  }
  if (!parsed) {
    d.code.clear();
    d.markers.clear();
    d.highlighted.reset();
    d.listening = false;
    doc.setDefaultFont(textFont(look.size, 400, look.letterSpacing));
    doc.setIndentWidth(look.listIndent);
    d.piece.setDefaultFont(doc.defaultFont());
    d.piece.setIndentWidth(look.listIndent);
    d.kept = d.cut = 0;
    if (cut > 0) {
      doc.setMarkdown(text_.left(cut), QTextDocument::MarkdownDialectGitHub);
      edit.beginEditBlock();
      d.kept = doc.blockCount();
      d.cut = cut;
      if (!d.append(text_.mid(cut))) {
        edit.endEditBlock();
        d.kept = d.cut = 0;
      }
    }
    if (d.kept == 0) {
      doc.setMarkdown(text_, QTextDocument::MarkdownDialectGitHub);
      edit.beginEditBlock();
    }
  }

  // Images go entirely: nothing of them (not even a fallback icon) is drawn.
  {
    std::vector<int> images;
    for (QTextBlock b = doc.findBlockByNumber(from); b.isValid(); b = b.next())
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
  if (from > 0) {
    // The last kept block has blocks after it again: its gap below is theirs to decide.
    const QTextBlock before = doc.findBlockByNumber(from - 1);
    QTextBlockFormat bf = before.blockFormat();
    bf.setBottomMargin(gapBelow(before));
    cursor.setPosition(before.position());
    cursor.setBlockFormat(bf);
  }
  for (QTextBlock b = doc.findBlockByNumber(from); b.isValid(); b = b.next()) {
    const bool code = isCodeBlock(b);
    const bool listItem = b.textList() != nullptr;
    QTextBlockFormat bf = b.blockFormat();
    bf.setTopMargin(0);
    bf.setBottomMargin(gapBelow(b));
    if (code) {
      const bool first =
          doc_->code.empty() || doc_->code.back().last != b.previous().blockNumber() || !b.previous().isValid();
      if (first) {
        doc_->code.push_back({b.blockNumber(), b.blockNumber(), b.text()});
      } else {
        doc_->code.back().last = b.blockNumber();
        doc_->code.back().text += QLatin1Char('\n') + b.text();
        doc_->code.back().coloured = false;
      }
      bf.setLeftMargin(kit.blockPad);
      bf.setRightMargin(kit.blockPad);
      // Vertical margins collapse (the larger one wins), so the gap above is part of the top margin.
      if (first) bf.setTopMargin(kit.blockPad + (b.previous().isValid() ? kit.paragraphGap + kit.blockGap : 0));
      bf.setLineHeight(codeLine, QTextBlockFormat::FixedHeight);
      bf.setNonBreakableLines(false);  // long lines wrap inside the box instead of running past it
    } else {
      bf.setLineHeight(lineBox, QTextBlockFormat::FixedHeight);
      if (const int level = bf.headingLevel(); level > 0) {
        const double size = look.size * kit.headingScale(level);
        bf.setLineHeight(size * kit.headingLineHeight, QTextBlockFormat::FixedHeight);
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
        if (heading > 0) size = look.size * kit.headingScale(heading);
        QFont f = textFont(size, strong || heading > 0 ? kit.strongWeight : 400, look.letterSpacing);
        f.setItalic(in.fontItalic());
        f.setStrikeOut(in.fontStrikeOut());
        out.setFont(f, QTextCharFormat::FontPropertiesAll);
        out.setForeground(strong                                       ? look.strong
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
  // A block's layout frees its shaped glyphs after laying out unless told to keep them, and each
  // paint would shape the whole text again; a change to a block's text or formats still drops them.
  for (QTextBlock b = doc.findBlockByNumber(from); b.isValid(); b = b.next()) b.layout()->setCacheEnabled(true);
  edit.endEditBlock();
  if (from == 0) doc_->width = -1;  // a new document: laid out afresh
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
  // Layouts ask the height for the same few widths many times over: each answer at a width other
  // than the laid-out one would be a layout of the whole text.
  for (const auto& [w, h] : doc_->heights)
    if (w == width) return h;
  doc_->setWidth(width);
  const int height = int(std::ceil(doc_->doc.size().height()));
  if (doc_->heights.size() >= 4) doc_->heights.erase(doc_->heights.begin());
  doc_->heights.emplace_back(width, height);
  return height;
}

QSize MarkdownView::sizeHint() const {
  const int w = width() > 0 ? width() : 600;
  return {w, heightForWidth(w)};
}

void MarkdownView::resizeEvent(QResizeEvent* e) {
  doc_->setWidth(e->size().width());
  QWidget::resizeEvent(e);
}

QRect MarkdownView::shownArea() const {
  for (const QWidget* w = this; w->parentWidget(); w = w->parentWidget()) {
    if (!qobject_cast<const QAbstractScrollArea*>(w->parentWidget()->parentWidget())) continue;
    const QWidget* viewport = w->parentWidget();
    return rect() & QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
  }
  return rect();
}

void MarkdownView::paintEvent(QPaintEvent* e) {
  doc_->setWidth(width());
  QRect area = shownArea();
  if (!area.contains(e->rect())) area = (area | e->rect()) & rect();
  QPainter p(this);
  doc_->picture.paint(p, area, e->region(), {doc_->revision, doc_->width, anchor_, cursor_},
                      [&](QPainter& q) { paintText(q, area); });
  std::vector<MarkdownView*>& holders = pictureHolders();
  std::erase(holders, this);
  holders.push_back(this);
  if (holders.size() > kPicturesKept) {
    holders.front()->doc_->picture.clear();
    holders.erase(holders.begin());
  }
}

void MarkdownView::paintText(QPainter& p, const QRect& area) {
  const Look& look = doc_->look;
  QTextDocument& doc = doc_->doc;
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(area);
  // Code blocks: the rounded box the text document cannot draw, under the text.
  for (const auto& code : doc_->code) {
    const QTextBlock first = doc.findBlockByNumber(code.first);
    const QTextBlock last = doc.findBlockByNumber(code.last);
    if (!first.layout() || !last.layout() || last.layout()->lineCount() == 0 || first.layout()->lineCount() == 0)
      continue;
    const double pad = kit_style::markdownView().blockPad;
    const double top = first.layout()->position().y() + first.layout()->lineAt(0).y() - pad;
    const QTextLine end = last.layout()->lineAt(last.layout()->lineCount() - 1);
    const double bottom = last.layout()->position().y() + end.y() + end.height() + pad;
    const QRectF box(0.5, top + 0.5, width() - 1.0, bottom - top - 1.0);
    if (!box.intersects(area)) continue;
    p.setPen(QPen(look.blockBorder, 1));
    p.setBrush(look.blockBg);
    p.drawRoundedRect(box, look.blockRadius, look.blockRadius);
  }
  QAbstractTextDocumentLayout::PaintContext ctx;
  ctx.clip = QRectF(area);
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
      if (baseline + fm.descent() < area.top() || baseline - fm.ascent() > area.bottom()) continue;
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
