// The one Markdown renderer of the program: answers on the heads-up display and on the phone-call
// page, and the texts of the history. Images are never fetched (each is an empty box) and links
// are never opened; fenced code is coloured by the code highlighter.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QPainter;
class QTextDocument;

enum class MarkdownStyle {
  hud,      // the heads-up display's dark glass, fixed colours
  palette,  // the window's pages, following the light or dark palette
  reading,  // a suggested answer read off the window during a call: larger type, gold strong text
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

  // The text under the mouse selection (empty without one), as plain text.
  QString selectedText() const;
  void selectAll();
  void clearSelection();

  // The laid-out document, for tests and measurements; the view owns it.
  const QTextDocument* document() const;
  // Code blocks still waiting for their colours.
  int pendingCodeBlocks() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  struct Document;
  void rebuild();
  // The part of the view its scroll area shows (the whole view outside one).
  QRect shownArea() const;
  void paintText(QPainter& p, const QRect& area);
  void applyCodeColours();
  int hitPosition(QPointF pos) const;
  void copySelection() const;

  MarkdownStyle style_;
  QString text_;
  bool selectable_ = false;
  bool dragging_ = false;
  int anchor_ = -1, cursor_ = -1;
  std::unique_ptr<Document> doc_;
};
