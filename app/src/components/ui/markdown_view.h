// The one Markdown renderer of the program: answers on the heads-up display and on the phone-call
// page, and the texts of the history. Images are never fetched (each is an empty box) and links
// are never opened; fenced code is coloured by the code highlighter.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

enum class MarkdownStyle {
  hud,      // the heads-up display's dark glass, fixed colours
  palette,  // the window's pages, following the light or dark palette
};

class MarkdownView : public QWidget {
  Q_OBJECT
 public:
  explicit MarkdownView(MarkdownStyle style, QWidget* parent = nullptr);
  ~MarkdownView() override;

  void setMarkdown(const QString& text);
  QString markdown() const { return text_; }
  // Streaming text is not selectable; a finished answer is.
  void setSelectable(bool selectable);
  bool selectable() const { return selectable_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct Document;
  MarkdownStyle style_;
  QString text_;
  bool selectable_ = false;
  std::unique_ptr<Document> doc_;
};
