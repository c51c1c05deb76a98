// A vertical list of variable-height rows that builds a row only when it scrolls into view
// (plus a margin) and drops rows far outside it. Unbuilt rows stand in with an estimated height
// that is replaced by the measured one once built; the row at the top of the view keeps its place
// while heights above it settle.
#pragma once

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QVariantAnimation>

#include <functional>
#include <unordered_map>
#include <vector>

class LazyList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(int index)>;
  using Estimator = std::function<int(int index, int width)>;

  explicit LazyList(QWidget* parent = nullptr);
  ~LazyList() override;

  // Replaces every row; built rows are dropped and the view returns to the top unless `keepOffset`.
  void setRows(int count, Builder build, Estimator estimate, bool keepOffset = false);
  int count() const { return static_cast<int>(heights_.size()); }
  // The row at `index` when it is built, else none.
  QWidget* rowWidget(int index) const;
  int builtCount() const { return static_cast<int>(built_.size()); }
  // How many rows were built since the last setRows.
  int buildsSinceReset() const { return builds_; }
  int rowTop(int index) const;
  int rowHeight(int index) const;
  int contentHeight() const;
  int maximumOffset() const;
  int offset() const;

  // Scrolls to an offset, animated over `ms` with `curve` (0 ms: at once).
  void animateTo(int offset, int ms, QEasingCurve curve = QEasingCurve::OutCubic);
  // Scrolls so that the row's top lies `alignment` of the way down the view.
  void scrollToRow(int index, double alignment, int ms, QEasingCurve curve = QEasingCurve::OutCubic);
  bool animating() const { return anim_.state() == QAbstractAnimation::Running; }
  // Builds and places the rows of the current view now (normally done on the next layout).
  void layoutRows();

  static constexpr int kOverscan = 400;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void recomputeTops();
  int indexAt(int y) const;
  int measure(QWidget* row) const;
  void scheduleLayout();
  void updateRange();

  Builder build_;
  Estimator estimate_;
  std::vector<int> heights_;
  std::vector<char> measured_;
  std::vector<int> tops_;  // count + 1 prefix sums
  std::unordered_map<int, QWidget*> built_;
  int width_ = -1;
  int builds_ = 0;
  bool laying_ = false;
  bool scheduled_ = false;
  QVariantAnimation anim_;
};
