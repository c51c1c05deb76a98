#include "components/ui/markdown_view.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>
#include <QVariant>

namespace {

// Resources are never loaded: an image in the text is an empty box.
class OfflineDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

struct MarkdownView::Document {
  OfflineDocument doc;
};

MarkdownView::MarkdownView(MarkdownStyle style, QWidget* parent)
    : QWidget(parent), style_(style), doc_(std::make_unique<Document>()) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

MarkdownView::~MarkdownView() = default;

void MarkdownView::setMarkdown(const QString& text) {
  if (text == text_) return;
  text_ = text;
  doc_->doc.setMarkdown(text);
  doc_->doc.setTextWidth(width());
  updateGeometry();
  update();
}

void MarkdownView::setSelectable(bool selectable) { selectable_ = selectable; }

int MarkdownView::heightForWidth(int width) const {
  doc_->doc.setTextWidth(width);
  return int(doc_->doc.size().height() + 0.5);
}

QSize MarkdownView::sizeHint() const { return {width(), heightForWidth(width())}; }

void MarkdownView::resizeEvent(QResizeEvent* e) {
  doc_->doc.setTextWidth(e->size().width());
  QWidget::resizeEvent(e);
}

void MarkdownView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  doc_->doc.drawContents(&p, rect());
}
