/*
 * Turns a session into text, a zip, a PDF or a Word document, with title, meta line, context
 * blocks and transcript lines drawn from the same helpers. buildSessionExport reads the clock once
 * and picks the path: Word content goes to the native builder, a PDF is painted on a worker
 * through PdfFlow, and text is returned plain or zipped with the screenshots. For a PDF the
 * screenshots are decoded in parallel beforehand and then used up in transcript order, so the
 * decoding and the drawing must walk the images alike. PDF and zip failures reach the caller as
 * SessionExportError.
 */
#include "session_export.h"

#include "native/api.h"
#include "session_export_style.h"
#include "zip_writer.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const QString kUntitled = QStringLiteral("Untitled Session");

struct ContextBlock {
  QString label;
  QString text;
};

// The order of the add calls is the order in the export. A value that is absent or just white
// space gives no block, so no heading stands above nothing.
std::vector<ContextBlock> contextBlocks(const Session& s) {
  std::vector<ContextBlock> out;
  const auto add = [&out](const QString& label, const std::optional<QString>& value) {
    const QString t = value ? value->trimmed() : QString();
    if (!t.isEmpty()) out.push_back({label, t});
  };
  add(QStringLiteral("Instructions"), s.customPrompt);
  add(QStringLiteral("Resume Summary"), s.resumeSummary);
  add(QStringLiteral("Job Description"), s.jdSummary);
  return out;
}

// Returns a reference into the session, or to a shared empty list when there is no transcript, so
// callers can loop without a test. The session must outlive the reference: do not pass a temporary
// and keep the result.
const std::vector<SpeakerNode>& linesOf(const Session& s) {
  static const std::vector<SpeakerNode> kNone;
  return s.transcript && s.transcript->nodes ? *s.transcript->nodes : kNone;
}

// Only an absent title gets the placeholder; an empty one is kept as it is.
QString titleOf(const Session& s) { return s.title ? *s.title : kUntitled; }
QString speakerLabel(const SpeakerNode& n) { return label(n.speaker).toUpper(); }
QString trimmedText(const SpeakerNode& n) { return lineTextForReading(n.text); }

// Screenshot bytes of a line, in order, skipping attachments stored without bytes.
template <typename F>
void forEachImage(const SpeakerNode& n, F f) {
  if (!n.images) return;
  for (const ImageAttachment& a : *n.images)
    if (a.bytes) f(*a.bytes);
}

// ---- PDF ---------------------------------------------------------------------------------------

using namespace session_export_style;

// One flowing column over A4 pages: text broken into lines at word boundaries (anywhere when a
// word is wider than the column) and pages broken between lines and before images.
class PdfFlow {
 public:
  // Lengths in styles are points, 72 to the inch, while drawing uses device units; at a resolution
  // of 144, unit_ would be 2. Width and height are read once and cover the area inside the
  // margins, so resolution and page layout must be set on the writer before this object is made.
  PdfFlow(QPdfWriter& writer, QPainter& painter)
      : writer_(writer),
        p_(painter),
        unit_(kPdfResolution / 72.0),
        width_(writer.width()),
        bottom_(writer.height()),
        spacingScale_(letterSpacingScale(writer)) {}

  // Does not break the page, even past the bottom. The next text or image does that, and the space
  // still pending is then dropped because a new page starts at 0.
  void space(double pt) { y_ += pt * unit_; }

  void text(const QString& text, const PdfStyle& style) {
    if (text.isEmpty()) return;
    QFont font = baseFont_;
    font.setPointSizeF(style.sizePt);
    // Unhinted outlines: exact metrics for print, and no glyph program to run for every size.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setBold(style.bold);
    // Qt multiplies the spacing by the measured scale, so it is divided out first: for 20 device
    // units per letter at a scale of 5, the font is given 4.
    if (style.letterSpacingPt != 0)
      font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacingPt * unit_ / spacingScale_);
    QString laid = text;
    // QTextLayout lays out a single paragraph and does not break at '\n'; the line separator
    // character is what forces a new line inside it.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font, &writer_);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // A QTextLine is a handle into the layout, so this list is usable only while layout lives.
    // Lines are collected first and drawn after endLayout.
    std::vector<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width_);
      lines.push_back(line);
    }
    layout.endLayout();
    p_.setPen(style.color);
    const double gap = style.lineSpacingPt * unit_;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      QTextLine& line = lines[i];
      // The gap goes between lines, not after the last: three lines get two gaps. After a page
      // break the gap is lost, since y_ restarts at 0.
      if (i > 0) y_ += gap;
      // The test y_ > 0 lets a line taller than the page be drawn at its top; without it such a
      // line would leave a blank page behind.
      if (y_ + line.height() > bottom_ && y_ > 0) newPage();
      line.draw(&p_, QPointF(0, y_));
      y_ += line.height();
    }
  }

  void image(const QImage& img) {
    if (img.isNull() || img.width() <= 0 || img.height() <= 0) return;
    const double maxH = kImageMaxHeightPt * unit_;
    // The tighter limit wins, and small pictures are enlarged too. With a column 500 wide and a
    // height limit of 300, a 100×100 picture becomes 300×300 and a 1000×200 one 500×100.
    const double scale = std::min(maxH / img.height(), width_ / img.width());
    const QSizeF size(img.width() * scale, img.height() * scale);
    // A picture is not split: when it does not fit in what is left of the page, it moves to the
    // next one whole.
    if (y_ + size.height() > bottom_ && y_ > 0) newPage();
    p_.drawImage(QRectF(QPointF((width_ - size.width()) / 2, y_), size), img);
    y_ += size.height();
  }

 private:
  // Device units that one unit of absolute letter spacing adds per letter on this device: Qt
  // scales it by the device's resolution over the screen's, so it is measured rather than assumed.
  static double letterSpacingScale(QPdfWriter& writer) {
    const auto width = [&writer](double spacing) {
      QFont font;
      font.setPointSizeF(10);
      if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
      QTextLayout layout(QStringLiteral("IIII"), font, &writer);
      layout.beginLayout();
      QTextLine line = layout.createLine();
      // Wide enough that the four letters cannot wrap, which would spoil the measurement.
      line.setLineWidth(1e6);
      layout.endLayout();
      return line.naturalTextWidth();
    };
    // Four letters at 100 units each: if the width grows from 40 to 2040, the scale is 2000 / 400
    // = 5. When no growth is measured, 1 is used, so text() does not divide by zero.
    const double scale = (width(100) - width(0)) / (4 * 100.0);
    return scale > 0 ? scale : 1;
  }

  void newPage() {
    if (!writer_.newPage()) throw SessionExportError("pdf: could not start a new page");
    y_ = 0;
  }

  QPdfWriter& writer_;
  QPainter& p_;
  const double unit_;
  const double width_;
  const double bottom_;
  const double spacingScale_;
  // The next free position, in device units from the top of the current page's printable area.
  // text, image and space move it down; newPage alone sets it back.
  double y_ = 0;
  QFont baseFont_ = QGuiApplication::font();
};

// Carries a failure off the worker as text, because QtConcurrent does not pass on an ordinary
// exception with its own type. An empty error means success.
struct PdfOutcome {
  QByteArray bytes;
  QString error;
};

// Screenshots are drawn no larger than needed at this resolution, so a full-screen capture does
// not travel into the PDF at its full size.
constexpr double kImageDpi = 150;

// Decodes straight to the size the page needs: the JPEG decoder scales while it decodes, which
// is most of the export's time saved.
QImage fitted(const QByteArray& jpeg) {
  QBuffer buffer;
  buffer.setData(jpeg);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (size.isValid() && size.width() > 0 && size.height() > 0) {
    const double maxW = (595.28 - 2 * kMarginPt) / 72.0 * kImageDpi;
    const double maxH = kImageMaxHeightPt / 72.0 * kImageDpi;
    const double scale = std::min(maxW / size.width(), maxH / size.height());
    // Shrinks only; PdfFlow::image does any enlarging when it draws. The lower bound of 1 keeps a
    // very flat picture from rounding to a side of zero.
    if (scale < 1)
      reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
                                 std::max(1, int(std::lround(size.height() * scale)))));
  }
  // Undecodable bytes give a null image, which keeps its place in the list so that later pictures
  // do not shift.
  return reader.read();
}

// Every screenshot of the export, decoded on a pool of its own, in transcript order.
std::vector<QImage> decodeScreenshots(const std::vector<SpeakerNode>& lines) {
  std::vector<QByteArray> jpegs;
  for (const SpeakerNode& n : lines) forEachImage(n, [&](const QByteArray& bytes) { jpegs.push_back(bytes); });
  if (jpegs.empty()) return {};
  // pdfExport already occupies a thread of the global pool while it blocks here, so decoding on a
  // separate pool does not have to wait for that one to have room.
  QThreadPool pool;
  // At least one thread, and no more than there are pictures: 3 pictures on 8 cores use 3. The
  // results keep the order of the input, however the threads finish.
  pool.setMaxThreadCount(std::max(1, std::min(QThread::idealThreadCount(), int(jpegs.size()))));
  return QtConcurrent::blockingMapped<std::vector<QImage>>(&pool, jpegs, fitted);
}

}  // namespace

// Gives a name without an extension. Each of the listed characters becomes one underscore, so
// "Q&A: C/C++" turns into "Q&A_ C_C++"; other characters stay. An absent or blank title gives
// "session".
QString safeExportFileName(const Session& session) {
  QString name = session.title ? session.title->trimmed() : QString();
  if (name.isEmpty()) return QStringLiteral("session");
  for (QChar& c : name) {
    switch (c.unicode()) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
        c = QLatin1Char('_');
        break;
      default:
        break;
    }
  }
  return name;
}

QString sessionExportMetaLine(const Session& session, const QDateTime& now) {
  // A missing start or end is taken as now, so a session still running shows its length so far.
  const QDateTime start = session.startTime.value_or(now);
  const QDateTime end = session.endTime.value_or(now);
  // A stored end before the start is a broken record; it shows as no time rather than negative.
  const qint64 seconds = std::max<qint64>(0, start.msecsTo(end) / 1000);
  QStringList parts;
  parts << QLocale().toString(start.toLocalTime(), QStringLiteral("MMM d, yyyy \u2022 h:mm AP"));
  // Minutes are not carried into hours: 3725 seconds read "62m 5s". Part seconds were already cut
  // off by the division above.
  parts << QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
  const std::vector<SpeakerNode>& lines = linesOf(session);
  parts << QStringLiteral("%1 messages").arg(lines.size());
  qsizetype shots = 0;
  for (const SpeakerNode& n : lines) shots += n.images ? qsizetype(n.images->size()) : 0;
  if (shots > 0) parts << QStringLiteral("%1 screenshot%2").arg(shots).arg(shots == 1 ? "" : "s");
  return parts.join(QStringLiteral("   \u2022   "));
}

QString sessionExportText(const Session& session, const QDateTime& now) {
  QString out;
  const std::vector<SpeakerNode>& lines = linesOf(session);
  // An estimate, with 16 characters per line for label and line breaks. Being off costs a regrowth
  // of the string, not correctness.
  qsizetype reserve = 512;
  for (const SpeakerNode& n : lines) reserve += 16 + (n.text ? n.text->size() : 0);
  out.reserve(reserve);
  const auto line = [&out](const QString& s) {
    out += s;
    out += QLatin1Char('\n');
  };
  line(titleOf(session));
  line(sessionExportMetaLine(session, now));
  line({});
  for (const ContextBlock& b : contextBlocks(session)) {
    line(b.label.toUpper());
    line(b.text);
    line({});
  }
  line(QStringLiteral("TRANSCRIPT"));
  line(QString(40, QLatin1Char('-')));
  for (const SpeakerNode& n : lines) {
    line(speakerLabel(n) + QLatin1Char(':'));
    line(trimmedText(n));
    line({});
  }
  return out;
}

QByteArray sessionExportZip(const Session& session, const QByteArray& transcriptUtf8) {
  try {
    ZipWriter zip;
    zip.add("transcript.txt", transcriptUtf8, ZipWriter::Method::deflate);
    // Counts on across transcript lines, so the files run screenshot_1.jpg, screenshot_2.jpg and
    // so on in transcript order, with no number used up by an attachment without bytes.
    int number = 0;
    for (const SpeakerNode& n : linesOf(session)) {
      // JPEG does not shrink under deflate; storing it keeps the export fast.
      forEachImage(n, [&](const QByteArray& bytes) {
        zip.add("images/screenshot_" + QByteArray::number(++number) + ".jpg", bytes, ZipWriter::Method::store);
      });
    }
    return zip.finish();
  } catch (const ZipError& e) {
    throw SessionExportError(e.what());
  }
}

QByteArray sessionExportPdf(const Session& session, bool includeImages, const QDateTime& now) {
  // The writer appends thousands of small pieces; room reserved up front saves the regrowth.
  QByteArray out;
  // The per-line share stops at 64 lines, so the reserve is at most 256 KiB + 64 × 160 KiB = 10.25
  // MiB, and 256 KiB without images.
  out.reserve(256 * 1024 +
              (includeImages ? 160 * 1024 : 0) * qsizetype(std::min<std::size_t>(linesOf(session).size(), 64)));
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  {
    // Writer and painter live in this inner block so that both are gone, and done writing to the
    // buffer, before it is closed and its bytes are returned.
    QPdfWriter writer(&buffer);
    // Must precede PdfFlow, whose units and column width are taken from it.
    writer.setResolution(kPdfResolution);
    writer.setCreator(QStringLiteral("Vantrelle"));
    writer.setTitle(titleOf(session));
    // A4; Qt writes its page box in whole points (595 × 842).
    const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                             QMarginsF(kMarginPt, kMarginPt, kMarginPt, kMarginPt), QPageLayout::Point);
    if (!writer.setPageLayout(layout)) throw SessionExportError("pdf: the page layout was refused");
    QPainter painter;
    if (!painter.begin(&writer)) throw SessionExportError("pdf: cannot start painting");
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    PdfFlow flow(writer, painter);

    flow.text(titleOf(session), kTitleStyle);
    flow.space(6);
    flow.text(sessionExportMetaLine(session, now), kMetaStyle);
    for (const ContextBlock& b : contextBlocks(session)) {
      flow.space(18);
      flow.text(b.label.toUpper(), kLabelStyle);
      flow.space(4);
      flow.text(b.text, kBodyStyle);
    }
    flow.space(22);
    flow.text(QStringLiteral("TRANSCRIPT"), kLabelStyle);
    // Decoded in one go before the drawing loop, so the pictures of the whole session are in
    // memory together while the pages are painted.
    const std::vector<QImage> shots = includeImages ? decodeScreenshots(linesOf(session)) : std::vector<QImage>{};
    std::size_t nextShot = 0;
    bool first = true;
    for (const SpeakerNode& n : linesOf(session)) {
      // 10 pt before the first line; between lines the 14 pt that follows each one.
      if (first) flow.space(10);
      first = false;
      flow.text(speakerLabel(n), n.speaker == Speaker::ai ? kAiSpeakerStyle : kSpeakerStyle);
      flow.space(3);
      flow.text(trimmedText(n), kBodyStyle);
      if (includeImages) {
        forEachImage(n, [&](const QByteArray&) {
          // The index moves on before the null test: a broken picture still uses up its place,
          // otherwise each later one would land under the wrong line. It relies on forEachImage
          // skipping the same attachments here as in decodeScreenshots.
          const QImage& img = shots[nextShot++];
          if (img.isNull()) return;  // not a picture: left out
          flow.space(6);
          flow.image(img);
        });
      }
      flow.space(14);
    }
    // Ending the painter writes out the rest of the document, so a failure here means an
    // incomplete PDF and must not pass as a result.
    if (!painter.end()) throw SessionExportError("pdf: cannot finish the document");
  }
  buffer.close();
  return out;
}

namespace {

QCoro::Task<SessionExportResult> wordExport(Session session, bool includeImages, QDateTime now) {
  QList<native::SessionExportBlock> blocks;
  for (const ContextBlock& b : contextBlocks(session)) blocks << native::SessionExportBlock{b.label, b.text};
  QList<native::SessionExportNode> nodes;
  for (const SpeakerNode& n : linesOf(session)) {
    std::vector<native::Bytes> images;
    // The stored bytes go to the builder as they are, without the scaling the PDF path does. When
    // images are not wanted the list stays empty.
    if (includeImages) forEachImage(n, [&](const QByteArray& bytes) { images.emplace_back(bytes); });
    nodes << native::SessionExportNode{speakerLabel(n), trimmedText(n), native::List<native::Bytes>(std::move(images))};
  }
  auto building = native::buildDocxExport(titleOf(session), sessionExportMetaLine(session, now), blocks, nodes);
  const native::Bytes bytes = co_await std::move(building);
  co_return SessionExportResult{bytes.data(), QStringLiteral("docx")};
}

QCoro::Task<SessionExportResult> pdfExport(Session session, bool includeImages, QDateTime now) {
  // Built on a worker of its own; the bytes come back to the UI loop.
  QFuture<PdfOutcome> building = QtConcurrent::run([session = std::move(session), includeImages, now] {
    try {
      return PdfOutcome{sessionExportPdf(session, includeImages, now), {}};
    } catch (const std::exception& e) {
      return PdfOutcome{{}, QString::fromUtf8(e.what())};
    }
  });
  const PdfOutcome outcome = co_await std::move(building);
  // Back on the awaiting side the text becomes an exception again, so callers see the same error
  // type as from sessionExportPdf itself.
  if (!outcome.error.isEmpty()) throw SessionExportError(outcome.error.toStdString());
  co_return SessionExportResult{outcome.bytes, QStringLiteral("pdf")};
}

}  // namespace

QCoro::Task<SessionExportResult> buildSessionExport(Session session, SessionExportFormat format, bool includeImages) {
  // Taken once and passed down, so an open session's length is measured to the moment the export
  // was asked for, not to when a worker gets to it.
  const QDateTime now = QDateTime::currentDateTime();
  switch (format) {
    case SessionExportFormat::word: {
      auto building = wordExport(std::move(session), includeImages, now);
      co_return co_await std::move(building);
    }
    case SessionExportFormat::pdf: {
      auto building = pdfExport(std::move(session), includeImages, now);
      co_return co_await std::move(building);
    }
    case SessionExportFormat::text:
      // Text is built after the switch, directly in this coroutine.
      break;
  }
  const QByteArray text = sessionExportText(session, now).toUtf8();
  // The flag decides the format, not the content: with it set, a session without screenshots still
  // becomes a zip, holding just the transcript.
  if (!includeImages) co_return SessionExportResult{text, QStringLiteral("txt")};
  co_return SessionExportResult{sessionExportZip(session, text), QStringLiteral("zip")};
}
