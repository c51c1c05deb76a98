/*
 * Turns draft JSON into painted pages. parseDraft reads the JSON into plain structs, layOut turns
 * those into a flat list of measured blocks that carry their own paint functions, and paginate
 * gives each kept block a page and an offset. fit ties these together, repeating the pagination as
 * it drops bullets. Both public functions start from fit and paint through paintPage, so the
 * picture and the PDF share one layout. Measures are in points, and vertical offsets count from
 * below the top margin until paintPage adds it.
 */
#include "resume/resume_render.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace core::resume {
namespace {

// ---- The draft -------------------------------------------------------------------------------

struct Bullet {
  QString text;
  // The same default that relevanceOf gives for a bullet without the field.
  int relevance = 3;
};
struct Job {
  QString role, dates, company, location;
  std::vector<Bullet> bullets;
};
struct School {
  QString degree, dates, school, location;
};
struct Skill {
  QString label, items;
};
// The strings arrive trimmed, and an empty one means absent: layOut tests isEmpty to decide what
// to leave out.
struct Draft {
  QString name, location, phone, email, linkedin, summary;
  std::vector<Skill> skills;
  std::vector<Job> experience;
  std::vector<School> education;
};

// A missing field and a null both read as empty, while a wrong type throws and names the field.
// Trimming makes a text of blanks count as empty as well.
QString text(const QJsonObject& o, const char* key) {
  QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return {};
  if (!v.isString()) throw DraftError(std::string("Resume draft field \"") + key + "\" is not text");
  return v.toString().trimmed();
}

// A missing list comes back empty, so the loops in parseDraft simply run zero times.
QJsonArray list(const QJsonObject& o, const char* key) {
  QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return {};
  if (!v.isArray()) throw DraftError(std::string("Resume draft field \"") + key + "\" is not a list");
  return v.toArray();
}

QJsonObject element(const QJsonValue& v, const char* key) {
  if (!v.isObject()) throw DraftError(std::string("An entry of \"") + key + "\" is not an object");
  return v.toObject();
}

int relevanceOf(const QJsonObject& o) {
  QJsonValue v = o.value(QLatin1String("relevance"));
  if (v.isUndefined() || v.isNull()) return 3;
  if (!v.isDouble()) throw DraftError("A bullet's \"relevance\" is not a number");
  double d = v.toDouble();
  // A value no int can hold reads as the default rather than as undefined behaviour.
  if (!std::isfinite(d) || d > 1e9 || d < -1e9) return 3;
  // Truncates toward zero: 4.7 becomes 4 and -1.5 becomes -1. The value is not limited to a scale,
  // since fit only compares relevances with each other.
  return static_cast<int>(std::trunc(d));
}

Draft parseDraft(const QByteArray& json) {
  QJsonParseError err{};
  QJsonDocument doc = QJsonDocument::fromJson(json, &err);
  if (err.error != QJsonParseError::NoError) {
    throw DraftError("The resume draft is not valid JSON: " + err.errorString().toStdString());
  }
  if (!doc.isObject()) throw DraftError("The resume draft is not a JSON object");
  QJsonObject o = doc.object();
  Draft d;
  d.name = text(o, "name");
  QJsonValue contact = o.value(QLatin1String("contact"));
  // Stays an empty object when there is no contact, so the four reads below give empty strings
  // without further tests.
  QJsonObject c;
  if (!contact.isUndefined() && !contact.isNull()) {
    if (!contact.isObject()) throw DraftError("Resume draft field \"contact\" is not an object");
    c = contact.toObject();
  }
  d.location = text(c, "location");
  d.phone = text(c, "phone");
  d.email = text(c, "email");
  d.linkedin = text(c, "linkedin");
  d.summary = text(o, "summary");
  for (const QJsonValue& v : list(o, "skills")) {
    QJsonObject s = element(v, "skills");
    Skill skill{text(s, "label"), text(s, "items")};
    // One of the two parts is enough to keep a skill.
    if (!skill.label.isEmpty() || !skill.items.isEmpty()) d.skills.push_back(skill);
  }
  for (const QJsonValue& v : list(o, "experience")) {
    QJsonObject j = element(v, "experience");
    Job job{text(j, "role"), text(j, "dates"), text(j, "company"), text(j, "location"), {}};
    for (const QJsonValue& b : list(j, "bullets")) {
      QJsonObject bo = element(b, "bullets");
      Bullet bullet{text(bo, "text"), relevanceOf(bo)};
      // An empty bullet is left out here, so it gets neither a dot nor an index later. Its
      // relevance has been read by then, so a wrong type there still throws.
      if (!bullet.text.isEmpty()) job.bullets.push_back(bullet);
    }
    d.experience.push_back(std::move(job));
  }
  for (const QJsonValue& v : list(o, "education")) {
    QJsonObject e = element(v, "education");
    d.education.push_back({text(e, "degree"), text(e, "dates"), text(e, "school"), text(e, "location")});
  }
  return d;
}

// ---- Typography ------------------------------------------------------------------------------

// US Letter in points (the preview box has its proportions); the PDF is written at 72 units per
// inch so one unit is one point.
constexpr double kPageW = 612;
constexpr double kPageH = 792;
constexpr double kMarginX = 46;
constexpr double kMarginTop = 44;
constexpr double kMarginBottom = 44;
// 612 - 2 * 46 leaves 520 points of width, and the next line leaves 792 - 44 - 44 = 704 points of
// height for paginate to fill.
constexpr double kContentW = kPageW - 2 * kMarginX;
constexpr double kContentH = kPageH - kMarginTop - kMarginBottom;
constexpr double kBulletIndent = 12;

const QColor kInk(0x17, 0x1a, 0x21);
const QColor kSoft(0x55, 0x5b, 0x66);
const QColor kAccent(0x1f, 0x3a, 0x5f);
const QColor kRule(0xc9, 0xcf, 0xd8);

// `px` is applied as a point size. The families are tried in order, the later ones standing in
// when an earlier one is not installed. Hinting is off because it fits glyphs to one pixel grid,
// while this layout is measured at 72 dpi and painted at other scales.
QFont font(double px, int weight = QFont::Normal, bool italic = false) {
  QFont f;
  f.setFamilies({QStringLiteral("Geist"), QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")});
  f.setPointSizeF(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setItalic(italic);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Text is laid out against a 72-dpi device, so a point of font size is one unit of the page on
// the PDF (written at 72 dpi) and on the preview image (the same dpi, painted scaled).
constexpr double kDotsPerMeter72 = 72 / 0.0254;
// One tiny image per thread, made on first use, so renders on different threads do not share a
// paint device. Its resolution is rounded to 2835 dots per metre, the nearest whole number to 72
// dpi. The pointer is valid until the thread ends.
QImage* layoutDevice() {
  thread_local QImage device = [] {
    QImage d(1, 1, QImage::Format_RGB32);
    d.setDotsPerMeterX(static_cast<int>(std::lround(kDotsPerMeter72)));
    d.setDotsPerMeterY(static_cast<int>(std::lround(kDotsPerMeter72)));
    return d;
  }();
  return &device;
}

// A paragraph laid out to a width; painted at an origin.
struct Para {
  // Shared because the paint functions hold copies of Para and std::function needs copyable
  // captures, while a QTextLayout cannot be copied.
  std::shared_ptr<QTextLayout> layout;
  double height = 0;
  QColor color;
};

// Gives each line the same height, point size times lineFactor, whatever the font's own metrics
// are: 9.5 * 1.32 is 12.54, so three lines take 37.62. Empty text still yields one line and thus a
// height, which is why callers test for emptiness before they count or draw a paragraph.
Para paragraph(const QString& s, const QFont& f, double width, QColor color, double lineFactor = 1.32,
               const QList<QTextLayout::FormatRange>& formats = {}) {
  Para p;
  p.layout = std::make_shared<QTextLayout>(s, f, layoutDevice());
  p.layout->setFormats(formats);
  p.color = color;
  QTextOption opt;
  // Breaks inside a word when it must, so a long address without spaces stays within the width.
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  p.layout->setTextOption(opt);
  p.layout->setCacheEnabled(true);
  double lineH = f.pointSizeF() * lineFactor;
  double y = 0;
  p.layout->beginLayout();
  for (;;) {
    QTextLine line = p.layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // Centres the line's natural height in its slot; the shift is negative when the font is taller
    // than the slot.
    line.setPosition(QPointF(0, y + (lineH - line.height()) / 2));
    y += lineH;
  }
  p.layout->endLayout();
  p.height = y;
  return p;
}

void draw(QPainter& painter, const Para& p, QPointF at) {
  painter.setPen(p.color);
  p.layout->draw(&painter, at);
}

// Measures text on a single line: the huge width rules out wrapping, and the natural width is what
// the glyphs really take.
double advance(const QString& s, const QFont& f) {
  QTextLayout l(s, f, layoutDevice());
  l.beginLayout();
  QTextLine line = l.createLine();
  line.setLineWidth(1e6);
  l.endLayout();
  return line.naturalTextWidth();
}

// One unit of pagination: never split across pages.
struct Block {
  double spaceBefore = 0;  // dropped at the top of a page
  double height = 0;
  // Asks paginate to reserve room for the next kept block as well.
  bool keepWithNext = false;
  int bullet = -1;  // index into the draft's bullets, for dropping
  // Called after layOut has returned, so it must own what it draws. The y it receives already
  // includes the top margin; the left margin is its own business.
  std::function<void(QPainter&, double y)> paint;
};

// The two bullet lists run in parallel, and Block::bullet is the index into both.
struct Laid {
  std::vector<Block> blocks;
  std::vector<QString> bulletTexts;  // by bullet index, in draft order
  std::vector<int> bulletRelevance;
};

// Emits blocks in reading order, which paginate relies on as it fills pages from front to back. A
// section without content gives neither a heading nor a block. Paragraphs are captured by value in
// the paint functions because the local ones are gone by the time these run.
Laid layOut(const Draft& d) {
  Laid out;
  auto add = [&](Block b) { out.blocks.push_back(std::move(b)); };

  // Header: name and the contact line.
  if (!d.name.isEmpty()) {
    Para p = paragraph(d.name, font(22, QFont::Bold), kContentW, kInk, 1.2);
    // The values are space before, height, keep with next, bullet index and paint function, in
    // that order; -1 marks a block that cannot be dropped.
    add({0, p.height, true, -1, [p](QPainter& g, double y) { draw(g, p, {kMarginX, y}); }});
  }
  // Only filled parts are joined, so no separator is left dangling.
  QStringList contact;
  for (const QString& s : {d.location, d.phone, d.email, d.linkedin})
    if (!s.isEmpty()) contact << s;
  if (!contact.isEmpty()) {
    Para p = paragraph(contact.join(QStringLiteral("  \u00b7  ")), font(9.5), kContentW, kSoft);
    add({3, p.height, false, -1, [p](QPainter& g, double y) { draw(g, p, {kMarginX, y}); }});
  }

  auto heading = [&](const QString& title) {
    QFont f = font(8.5, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    Para p = paragraph(title.toUpper(), f, kContentW, kAccent, 1.2);
    // The extra 5 points hold the rule, drawn 2 below the text, and the gap beneath it.
    double h = p.height + 5;
    add({14, h, true, -1, [p](QPainter& g, double y) {
           draw(g, p, {kMarginX, y});
           g.setPen(QPen(kRule, 0.7));
           g.drawLine(QPointF(kMarginX, y + p.height + 2), QPointF(kMarginX + kContentW, y + p.height + 2));
         }});
  };

  const QFont body = font(9.5);
  if (!d.summary.isEmpty()) {
    heading(QStringLiteral("Summary"));
    Para p = paragraph(d.summary, body, kContentW, kInk);
    add({2, p.height, false, -1, [p](QPainter& g, double y) { draw(g, p, {kMarginX, y}); }});
  }

  if (!d.skills.empty()) {
    heading(QStringLiteral("Skills"));
    for (const Skill& s : d.skills) {
      QString line = s.label.isEmpty() ? s.items : s.label + QStringLiteral(": ") + s.items;
      QList<QTextLayout::FormatRange> formats;
      if (!s.label.isEmpty()) {
        QTextLayout::FormatRange bold;
        bold.start = 0;
        // One more than the label, to take in the colon: "Tools" has 5 letters, so 6 characters
        // are bold.
        bold.length = static_cast<int>(s.label.size()) + 1;
        bold.format.setFontWeight(QFont::DemiBold);
        formats << bold;
      }
      Para p = paragraph(line, body, kContentW, kInk, 1.32, formats);
      add({2, p.height, false, -1, [p](QPainter& g, double y) { draw(g, p, {kMarginX, y}); }});
    }
  }

  if (!d.experience.empty()) {
    heading(QStringLiteral("Experience"));
    for (const Job& j : d.experience) {
      QFont roleFont = font(10.5, QFont::DemiBold);
      QFont dateFont = font(9, QFont::Normal);
      // The dates are measured first and the role gets what remains. With dates 80 wide, dateW is
      // 92, the role wraps at 428, and the dates start at 46 + 520 - 92 + 12 = 486 and end at 566,
      // the right margin.
      double dateW = j.dates.isEmpty() ? 0 : advance(j.dates, dateFont) + 12;
      Para role = paragraph(j.role, roleFont, kContentW - dateW, kInk, 1.25);
      // The factor is scaled by the font sizes so both columns have equal lines: 9 * 1.25 * 10.5 /
      // 9 is 13.125, the same as 10.5 * 1.25 for the role.
      Para dates = paragraph(j.dates, dateFont, dateW, kSoft, 1.25 * 10.5 / 9);
      QStringList where;
      if (!j.company.isEmpty()) where << j.company;
      if (!j.location.isEmpty()) where << j.location;
      Para at = paragraph(where.join(QStringLiteral(" \u00b7 ")), font(9.5, QFont::Normal, true), kContentW, kSoft);
      double h = std::max(role.height, dates.height) + (where.isEmpty() ? 0 : at.height);
      bool hasRole = !j.role.isEmpty() || !j.dates.isEmpty();
      // Without a role or dates the first row is skipped and the company line moves up to y, so
      // the height given here must follow the same condition as the painting.
      add({9, hasRole ? h : at.height, !j.bullets.empty(), -1, [=](QPainter& g, double y) {
             double top = y;
             if (hasRole) {
               draw(g, role, {kMarginX, y});
               if (!j.dates.isEmpty()) draw(g, dates, {kMarginX + kContentW - dateW + 12, y});
               top += std::max(role.height, dates.height);
             }
             if (!where.isEmpty()) draw(g, at, {kMarginX, top});
           }});
      for (const Bullet& b : j.bullets) {
        // Taken before the push, so it is this bullet's own position. The count runs on across
        // jobs: after a first job with three bullets, the next job starts at 3.
        int index = static_cast<int>(out.bulletTexts.size());
        out.bulletTexts.push_back(b.text);
        out.bulletRelevance.push_back(b.relevance);
        Para p = paragraph(b.text, body, kContentW - kBulletIndent, kInk);
        add({2, p.height, false, index, [p](QPainter& g, double y) {
               g.setPen(Qt::NoPen);
               g.setBrush(kSoft);
               // Must match the body font size and paragraph's default line factor, so that the
               // dot sits at the middle of the first line, 6.27 below y.
               double lineH = 9.5 * 1.32;
               g.drawEllipse(QPointF(kMarginX + 4, y + lineH / 2), 1.4, 1.4);
               draw(g, p, {kMarginX + kBulletIndent, y});
             }});
      }
    }
  }

  if (!d.education.empty()) {
    heading(QStringLiteral("Education"));
    for (const School& e : d.education) {
      QFont degreeFont = font(10, QFont::DemiBold);
      QFont dateFont = font(9);
      double dateW = e.dates.isEmpty() ? 0 : advance(e.dates, dateFont) + 12;
      Para degree = paragraph(e.degree, degreeFont, kContentW - dateW, kInk, 1.25);
      // Same matching of line heights as for jobs, here 12.5 for the 10-point degree and the
      // 9-point dates.
      Para dates = paragraph(e.dates, dateFont, dateW, kSoft, 1.25 * 10 / 9);
      QStringList where;
      if (!e.school.isEmpty()) where << e.school;
      if (!e.location.isEmpty()) where << e.location;
      Para at = paragraph(where.join(QStringLiteral(" \u00b7 ")), font(9.5, QFont::Normal, true), kContentW, kSoft);
      double h = std::max(degree.height, dates.height) + (where.isEmpty() ? 0 : at.height);
      add({7, h, false, -1, [=](QPainter& g, double y) {
             draw(g, degree, {kMarginX, y});
             if (!e.dates.isEmpty()) draw(g, dates, {kMarginX + kContentW - dateW + 12, y});
             if (!where.isEmpty()) draw(g, at, {kMarginX, y + std::max(degree.height, dates.height)});
           }});
    }
  }
  return out;
}

// Page index and top of each kept block; a heading or a job header never ends a page alone.
struct Placement {
  // Stays -1 for a block that is not kept.
  int page;
  double y;
};

// Places the kept blocks one below the other, opening a new page when the next does not fit. The
// result has one entry per block, so indexes stay valid for dropped ones too. With nothing to
// place it still reports one page.
std::vector<Placement> paginate(const std::vector<Block>& blocks, const std::vector<bool>& keep, int* pages) {
  std::vector<Placement> at(blocks.size(), Placement{-1, 0});
  int page = 0;
  double y = 0;
  bool top = true;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!keep[i]) continue;
    // A block kept with the next one moves to a new page together with it.
    double need = blocks[i].height;
    if (blocks[i].keepWithNext) {
      for (size_t k = i + 1; k < blocks.size(); ++k) {
        // Dropped blocks are passed over, so room is reserved for a follower that will really be
        // painted.
        if (!keep[k]) continue;
        need += blocks[k].spaceBefore + blocks[k].height;
        break;
      }
    }
    double space = top ? 0 : blocks[i].spaceBefore;
    // At y 690 with a space of 2 and a need of 12.54 the sum is 704.54, over 704, so the block
    // opens the next page at 0 without its space. The test on `top` keeps an oversized first block
    // from leaving an empty page before it.
    if (!top && y + space + need > kContentH) {
      ++page;
      y = 0;
      space = 0;
    }
    at[i] = {page, y + space};
    y += space + blocks[i].height;
    // A page break places its block at once, so `top` is true only until the first kept block is
    // placed.
    top = false;
  }
  *pages = page + 1;
  return at;
}

// `keep` and `at` run parallel to laid.blocks, and `at` always belongs to the current state of
// `keep`.
struct Fitted {
  Laid laid;
  std::vector<bool> keep;
  std::vector<Placement> at;
  int pages = 1;
  QStringList dropped;
};

// Leaves out the least relevant bullets (the later one first among equals) until one page holds
// the draft or no bullet is left.
Fitted fit(const Draft& d) {
  Fitted f;
  f.laid = layOut(d);
  f.keep.assign(f.laid.blocks.size(), true);
  f.at = paginate(f.laid.blocks, f.keep, &f.pages);
  if (f.pages == 1) return f;

  std::vector<size_t> bulletBlocks;
  for (size_t i = 0; i < f.laid.blocks.size(); ++i)
    if (f.laid.blocks[i].bullet >= 0) bulletBlocks.push_back(i);
  // Puts the first bullet to drop in front. Relevances 3, 1, 3, 1 in draft order give the fourth,
  // second, third and first bullet.
  std::stable_sort(bulletBlocks.begin(), bulletBlocks.end(), [&](size_t a, size_t b) {
    int ra = f.laid.bulletRelevance[f.laid.blocks[a].bullet];
    int rb = f.laid.bulletRelevance[f.laid.blocks[b].bullet];
    if (ra != rb) return ra < rb;
    return a > b;
  });
  std::vector<bool> droppedBullet(f.laid.bulletTexts.size(), false);
  for (size_t i : bulletBlocks) {
    // Drops one bullet at a time and paginates afresh, since everything below it moves up. The
    // layout is not repeated: a block's height does not depend on which others are kept. If no
    // bullet is left and the page count is still above one, the rest runs over several pages.
    f.keep[i] = false;
    droppedBullet[f.laid.blocks[i].bullet] = true;
    f.at = paginate(f.laid.blocks, f.keep, &f.pages);
    if (f.pages == 1) break;
  }
  // Walks by bullet index, so the report follows the draft and not the order of dropping.
  for (size_t b = 0; b < droppedBullet.size(); ++b)
    if (droppedBullet[b]) f.dropped << f.laid.bulletTexts[b];
  return f;
}

void paintPage(QPainter& g, const Fitted& f, int page) {
  g.setRenderHint(QPainter::Antialiasing);
  g.setRenderHint(QPainter::TextAntialiasing);
  for (size_t i = 0; i < f.laid.blocks.size(); ++i) {
    if (!f.keep[i] || f.at[i].page != page) continue;
    // The one place where the top margin is added, for the preview and the PDF alike.
    f.laid.blocks[i].paint(g, kMarginTop + f.at[i].y);
  }
}

}  // namespace

PreviewImage renderPreview(const QByteArray& draftJson, int widthPx) {
  Fitted f = fit(parseDraft(draftJson));
  widthPx = std::clamp(widthPx, 100, 4000);
  double scale = widthPx / kPageW;
  // A width of 900 gives a scale of about 1.47 and a height of 1165 after rounding.
  QImage image(widthPx, static_cast<int>(std::lround(kPageH * scale)), QImage::Format_RGB32);
  // Same resolution as the layout device, so that the painter's scale alone enlarges the page.
  image.setDotsPerMeterX(static_cast<int>(std::lround(kDotsPerMeter72)));
  image.setDotsPerMeterY(static_cast<int>(std::lround(kDotsPerMeter72)));
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is saved.
    QPainter g(&image);
    g.scale(scale, scale);
    paintPage(g, f, 0);
  }
  PreviewImage out;
  // Counts all pages, although only the first is painted.
  out.pageCount = f.pages;
  out.droppedPoints = f.dropped;
  QBuffer buffer(&out.png);
  buffer.open(QIODevice::WriteOnly);
  // Next to no compression: the picture is decoded once, on this machine.
  image.save(&buffer, "PNG", 95);
  return out;
}

Rendering renderPdf(const QByteArray& draftJson, const QString& outPath) {
  Fitted f = fit(parseDraft(draftJson));
  // QSaveFile writes to a temporary file until commit, so a failure before that leaves an existing
  // file at outPath as it was.
  QSaveFile file(outPath);
  if (!file.open(QIODevice::WriteOnly)) {
    throw std::runtime_error("Could not write " + outPath.toStdString() + ": " + file.errorString().toStdString());
  }
  {
    // Painter and writer are destroyed at the end of this scope, the painter first, which
    // completes the PDF data before the commit below.
    QPdfWriter pdf(&file);
    pdf.setResolution(72);
    // No margins here, because the paint functions and paintPage add their own.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    pdf.setTitle(QStringLiteral("Resume"));
    pdf.setCreator(QStringLiteral("Vantrelle"));
    QPainter g(&pdf);
    for (int page = 0; page < f.pages; ++page) {
      // The writer begins with a page already open, so a new one is needed only between pages.
      if (page > 0) pdf.newPage();
      paintPage(g, f, page);
    }
  }
  if (!file.commit()) {
    throw std::runtime_error("Could not write " + outPath.toStdString() + ": " + file.errorString().toStdString());
  }
  return {f.pages, f.dropped};
}

}  // namespace core::resume
