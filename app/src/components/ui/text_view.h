// Plain text with what QLabel cannot do: a line height as a factor of the font size, letter
// spacing and an ellipsis after a maximum number of lines. The text is never read as markup.
#pragma once

#include "components/ui/kit_paint.h"
#include "theme.h"

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QWidget>

#include <vector>

class TextView : public QWidget {
 public:
  explicit TextView(QString text = {}, TextStyle style = defaultTextStyle(), QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setStyle(const TextStyle& style);
  const TextStyle& style() const { return style_; }
  // 0: no limit. With a limit, the last shown line ends in an ellipsis when text remains.
  void setMaxLines(int lines);
  void setAlignment(Qt::Alignment horizontal);
  // Single line without wrapping (cut with an ellipsis to the width).
  void setSingleLine(bool on) { setMaxLines(on ? 1 : 0); }
  // Keeps what it painted as a picture, copied until the text or its look changes: for the few
  // views of a column that is painted whole again and again.
  void setKeepsPicture(bool keeps);

  // Whether the text was cut at the last laid-out width.
  bool elided() const { return elided_; }
  int lineCount(int width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  struct Line {
    int start, length;
    double width;
  };
  struct Laid {
    double width;
    std::vector<Line> lines;
    bool cut;
  };
  // The lines at `width`, from the few widths laid out last: layouts ask the height for the same
  // widths many times over, and each answer is a full text layout.
  const Laid& laidOut(double width) const;
  std::vector<Line> layoutLines(double width, bool* cut) const;
  void forgetLayouts();
  double lineBox() const;
  // The glyphs of the lines at the painted width, shaped for the painted device and drawn again
  // from there until the text, style, limit, alignment, font or width changes.
  struct Shaped {
    int width = -1;
    int dpi = 0;
    std::vector<QPointF> at;  // each line's top-left
    std::vector<QList<QGlyphRun>> runs;
  };
  const Shaped& shapedFor(const QPaintDevice* device);
  void paintText(QPainter& p);

  QString text_;
  TextStyle style_;
  QFont font_;
  int maxLines_ = 0;
  Qt::Alignment align_ = Qt::AlignLeft;
  mutable bool elided_ = false;
  mutable std::vector<Laid> laid_;
  Shaped shaped_;
  bool keepsPicture_ = false;
  quint64 revision_ = 0;  // counts the changes that drop the shaped lines
  struct Painted {
    quint64 revision;
    QRgb color;
    bool operator==(const Painted&) const = default;
  };
  PaintedPicture<Painted> picture_;
};
