/*
 * Builds a .docx by concatenating WordprocessingML strings and handing the finished parts to the
 * office library to zip. Caller text goes through escape(), mostly by way of runs(), before
 * paragraph() wraps it, so the later helpers can treat their input as markup. Each picture is
 * probed for its type and size, drawn into the body, listed as a relationship and added to the
 * zip, all under one generated name. The zip entries only point at their bytes, so the strings and
 * images behind them must live until the final call returns.
 */
#include "export/docx_export.h"

#include "office/office.h"

#include <QString>

#include <algorithm>
#include <deque>
#include <memory>

namespace core::docx {

namespace {

constexpr const char* kAiBlue = "3949AB";
constexpr const char* kGrey = "616161";
constexpr const char* kLabelGrey = "757575";
// Content width of an A4 page with 0.5" margins, and the tallest picture, in EMU.
constexpr std::int64_t kMaxImageWidthEmu = 7'259'320;
// At 12,700 EMU to the point, 220 * 12,700 = 2,794,000.
constexpr std::int64_t kMaxImageHeightEmu = 2'794'000;  // 220 pt

// Escapes text for XML and drops what XML 1.0 cannot hold; invalid UTF-8 becomes U+FFFD.
std::string escape(const std::string& raw) {
  const QString text = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
  QString out;
  out.reserve(text.size() + 16);
  // Walks UTF-16 units, so the two halves of a surrogate pair are copied one after the other and
  // join again in out.
  for (QChar ch : text) {
    const char16_t c = ch.unicode();
    switch (c) {
      case u'&':
        out += QLatin1String("&amp;");
        break;
      case u'<':
        out += QLatin1String("&lt;");
        break;
      case u'>':
        out += QLatin1String("&gt;");
        break;
      case u'"':
        out += QLatin1String("&quot;");
        break;
      default:
        // Tab, line feed and carriage return are kept because runs() turns them into elements of
        // their own.
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF) continue;
        out += ch;
    }
  }
  return out.toStdString();
}

// Runs for a text: line feeds become breaks, tabs become tab stops.
std::string runs(const std::string& text, const std::string& runProps) {
  // Escaping comes before the split. The entities it adds hold no control characters, and the
  // bytes of a multi-byte UTF-8 character are all 0x80 or above, so the loop below cannot cut
  // either in two.
  const std::string escaped = escape(text);
  std::string out;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    // Without xml:space="preserve", Word drops spaces at the start and end of a run.
    out += "<w:r>" + runProps + "<w:t xml:space=\"preserve\">" + piece + "</w:t></w:r>";
    piece.clear();
  };
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\r') {
      // In a CR LF pair the CR is skipped and the LF makes the break, so "a\r\nb" gives text, one
      // break, text. A lone CR makes a break itself.
      if (i + 1 < escaped.size() && escaped[i + 1] == '\n') continue;
      flush();
      out += "<w:r>" + runProps + "<w:br/></w:r>";
    } else if (c == '\n') {
      flush();
      out += "<w:r>" + runProps + "<w:br/></w:r>";
    } else if (c == '\t') {
      flush();
      out += "<w:r>" + runProps + "<w:tab/></w:r>";
    } else {
      piece.push_back(c);
    }
  }
  flush();
  return out;
}

// Inserts body and extraProps as they are, so both must already be valid markup. The style comes
// first because the schema wants pStyle ahead of the other paragraph properties.
std::string paragraph(const std::string& style, const std::string& body, const std::string& extraProps = {}) {
  std::string p = "<w:p><w:pPr>";
  if (!style.empty()) p += "<w:pStyle w:val=\"" + style + "\"/>";
  p += extraProps + "</w:pPr>" + body + "</w:p>";
  return p;
}

// Works on Unicode text, so accented letters change too. It has to run before escaping, or "&amp;"
// would become "&AMP;", which is not an XML entity.
std::string upper(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUpper().toStdString();
}

// What ties one image together: rel is the relationship id the drawing refers to, part is the path
// relative to word/, and cx and cy are the drawn size in EMU.
struct Picture {
  std::string rel;
  std::string part;  // media/imageN.ext
  std::int64_t cx = 0;
  std::int64_t cy = 0;
  int id = 0;
};

// Writes the size twice, for the inline box and for the picture's own transform, and both must
// agree. substr(6) removes "media/", so "media/image1.png" is named "image1.png".
std::string drawing(const Picture& p) {
  const std::string cx = std::to_string(p.cx), cy = std::to_string(p.cy), id = std::to_string(p.id);
  return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx +
         "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + id + "\" name=\"Screenshot " + id +
         "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
         "<a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"" +
         id + "\" name=\"" + p.part.substr(6) + "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" +
         p.rel +
         "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
         "cx=\"" +
         cx + "\" cy=\"" + cy +
         "\"/></a:xfrm><a:prstGeom "
         "prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
         "</wp:inline></w:drawing></w:r>";
}

// The jpeg and png defaults must cover every extension probeImage() can return; a new picture
// format needs a line here as well.
const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "</Types>";

// The entry point of the package: a reader follows these relationships to find the document and
// its title properties.
const char* kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "</Relationships>";

// The style ids must match the names passed to paragraph(). Font sizes are in half points (21 is
// 10.5 pt) and spacing before and after is in twentieths of a point (120 is 6 pt). keepNext holds
// a label or speaker line on the same page as the paragraph after it.
std::string styles() {
  auto para = [](const char* id, const char* name, const std::string& pPr, const std::string& rPr) {
    return std::string("<w:style w:type=\"paragraph\" w:styleId=\"") + id + "\"><w:name w:val=\"" + name +
           "\"/><w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr>" + pPr + "</w:pPr><w:rPr>" + rPr +
           "</w:rPr></w:style>";
  };
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
             "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" "
             "w:eastAsia=\"Calibri\" "
             "w:cs=\"Calibri\"/><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/><w:lang "
             "w:val=\"en-US\"/></w:rPr></w:rPrDefault>"
             "<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
             "</w:docDefaults>"
             "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
             "w:val=\"Normal\"/><w:qFormat/></w:style>") +
         para("Title", "Title", "<w:spacing w:after=\"120\"/>", "<w:b/><w:sz w:val=\"44\"/><w:szCs w:val=\"44\"/>") +
         para("Meta", "Meta", "<w:spacing w:after=\"120\"/>",
              std::string("<w:color w:val=\"") + kGrey + "\"/><w:sz w:val=\"19\"/><w:szCs w:val=\"19\"/>") +
         para("Label", "Label", "<w:keepNext/><w:spacing w:before=\"360\" w:after=\"80\"/><w:outlineLvl w:val=\"1\"/>",
              std::string("<w:b/><w:color w:val=\"") + kLabelGrey +
                  "\"/><w:spacing w:val=\"20\"/><w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/>") +
         para("Speaker", "Speaker", "<w:keepNext/><w:spacing w:before=\"280\" w:after=\"60\"/>",
              "<w:b/><w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/>") +
         para("Picture", "Picture", "<w:jc w:val=\"center\"/><w:spacing w:before=\"120\"/>", "") + "</w:styles>";
}

// The title is plain element text here, so it is only escaped and not split into runs.
std::string coreProps(const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
         escape(title) + "</dc:title></cp:coreProperties>";
}

// Reads four bytes, highest first; the caller checks that they exist. The first byte is widened to
// unsigned before the shift, since a value of 0x80 or more shifted by 24 would not fit a signed
// int.
std::uint32_t be32(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
// The bytes 0x04 0x38 give 1080.
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

ImageSize probeImage(const std::vector<std::uint8_t>& b) {
  ImageSize out;
  // A PNG has an 8-byte signature, then the IHDR chunk's length and name, which puts the width at
  // offset 16 and the height at 20. Hence the minimum of 24 bytes.
  if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G' &&
      std::equal(b.begin() + 12, b.begin() + 16, "IHDR")) {
    // The cap is applied while the value is still unsigned, so a huge size in the header cannot
    // turn negative in the cast to int.
    out.width = static_cast<int>(std::min<std::uint32_t>(be32(&b[16]), 1u << 20));
    out.height = static_cast<int>(std::min<std::uint32_t>(be32(&b[20]), 1u << 20));
    out.extension = "png";
  } else if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    std::size_t i = 2;
    // Steps from segment to segment until a frame header gives the size. Each round needs four
    // bytes: 0xFF, the marker and a two-byte length.
    while (i + 4 <= b.size()) {
      if (b[i] != 0xFF) break;
      const std::uint8_t marker = b[i + 1];
      // Extra 0xFF bytes may pad the space before a marker, so move on by one byte and look again.
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      // These markers stand alone with no length field; reading one would take the next marker's
      // bytes for a length.
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
        i += 2;
        continue;
      }
      const std::size_t len = be16(&b[i + 2]);
      // The length counts its own two bytes, so a smaller value is malformed and ends the search.
      if (len < 2) break;
      // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
      // coding conditioning).
      const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        // After the marker, the length and one precision byte, the height is at i + 5 and the
        // width at i + 7, so the frame must reach i + 9.
        if (i + 9 > b.size()) break;
        out.height = be16(&b[i + 5]);
        out.width = be16(&b[i + 7]);
        out.extension = "jpeg";
        break;
      }
      // The length leaves out the two marker bytes: a segment with length 16 takes 18 bytes.
      i += 2 + len;
    }
  }
  // A zero side counts as no picture. Callers test only extension, and buildDocxExport() divides
  // by both sides.
  if (out.width <= 0 || out.height <= 0) return ImageSize{};
  return out;
}

std::vector<std::uint8_t> buildDocxExport(const std::string& title, const std::string& metaLine,
                                          const std::vector<ExportBlock>& blocks,
                                          const std::vector<ExportNode>& nodes) {
  // A deque keeps its elements in place as it grows. In a vector, a reallocation could move short
  // strings and leave the zip entries pointing at freed memory.
  std::deque<std::string> parts;  // the zip reads its parts from these
  std::vector<Picture> pictures;
  std::string body;
  body.reserve(256 + nodes.size() * 400);

  body += paragraph("Title", runs(title, {}));
  body += paragraph("Meta", runs(metaLine, {}));
  for (const auto& block : blocks) {
    body += paragraph("Label", runs(upper(block.label), {}));
    body += paragraph({}, runs(block.text, {}));
  }
  body += paragraph("Label", runs("TRANSCRIPT", {}));

  // Zip names with pointers into the caller's nodes; the image bytes are not copied here.
  std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> media;
  for (const auto& node : nodes) {
    // Only the exact speaker name "AI" gets the blue; every other speaker is grey.
    const bool ai = node.speaker == "AI";
    body += paragraph("Speaker", runs(upper(node.speaker), std::string("<w:rPr><w:color w:val=\"") +
                                                               (ai ? kAiBlue : kGrey) + "\"/></w:rPr>"));
    body += paragraph({}, runs(node.text, {}));
    for (const auto& image : node.images) {
      const ImageSize size = probeImage(image);
      // Unknown bytes are skipped before an id is given out, so picture numbers run from 1 without
      // gaps.
      if (!size.extension) continue;
      Picture p;
      p.id = static_cast<int>(pictures.size()) + 1;
      p.rel = "rIdImg" + std::to_string(p.id);
      p.part = "media/image" + std::to_string(p.id) + "." + size.extension;
      // 96 dpi pixels to EMU, then scaled down to fit the width and the height limit.
      double cx = size.width * 9525.0, cy = size.height * 9525.0;
      // The smallest ratio wins and 1.0 prevents enlarging. A 1920 x 1080 picture is 18,288,000 x
      // 10,287,000 EMU; the height ratio, about 0.27, is the smaller one, giving roughly 4,967,111
      // x 2,794,000.
      const double scale = std::min({1.0, kMaxImageWidthEmu / cx, kMaxImageHeightEmu / cy});
      p.cx = std::max<std::int64_t>(1, static_cast<std::int64_t>(cx * scale));
      p.cy = std::max<std::int64_t>(1, static_cast<std::int64_t>(cy * scale));
      body += paragraph("Picture", drawing(p));
      // The zip needs the full path, while the relationship target stays relative to word/. This
      // must come before p is moved away below.
      media.emplace_back("word/" + p.part, &image);
      pictures.push_back(std::move(p));
    }
  }

  std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>";
  document += body;
  document +=
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"720\" w:right=\"720\" w:bottom=\"720\" "
      "w:left=\"720\" "
      "w:header=\"360\" w:footer=\"360\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

  // Every r:embed id used in the body must appear here, or Word cannot find the picture.
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rIdStyles\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/>";
  for (const auto& p : pictures)
    rels += "<Relationship Id=\"" + p.rel +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"" + p.part +
            "\"/>";
  rels += "</Relationships>";

  std::vector<office::ZipPart> zip;
  // Moves the text into parts first and then points at the stored copy, because the argument
  // itself ends with this call.
  auto addText = [&](const std::string& name, std::string text) {
    parts.push_back(std::move(text));
    zip.push_back({name, parts.back().data(), parts.back().size(), false});
  };
  addText("[Content_Types].xml", kContentTypes);
  addText("_rels/.rels", kRootRels);
  addText("docProps/core.xml", coreProps(title));
  addText("word/document.xml", std::move(document));
  addText("word/styles.xml", styles());
  addText("word/_rels/document.xml.rels", std::move(rels));
  // Pictures are compressed already; storing them keeps the export fast.
  for (const auto& [name, bytes] : media) zip.push_back({name, bytes->data(), bytes->size(), true});
  return office::zipParts(zip);
}

}  // namespace core::docx
