// Lays a resume draft (the draft JSON of the resume workshop) out on US Letter pages in one clean
// typographic style, and paints it to a PNG of the first page or to a PDF file. To fit one page
// the least relevant bullet points are left out first; what was left out is reported.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace core::resume {

// A draft that is not a JSON object of the draft's shape.
class DraftError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Rendering {
  int pageCount = 1;
  QStringList droppedPoints;  // in the order they stand in the draft
};

struct PreviewImage : Rendering {
  QByteArray png;  // page 1
};

// Page 1 as a PNG `widthPx` wide (the page's aspect kept).
PreviewImage renderPreview(const QByteArray& draftJson, int widthPx = 900);

// Every page into a PDF at `outPath`, written atomically. Throws DraftError for a bad draft and
// std::runtime_error when the file cannot be written.
Rendering renderPdf(const QByteArray& draftJson, const QString& outPath);

}  // namespace core::resume
