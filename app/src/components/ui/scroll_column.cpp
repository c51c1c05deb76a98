#include "components/ui/scroll_column.h"

#include "components/ui/kit_scroll_bar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ScrollColumn::ScrollColumn(ScrollColumnLook look, QWidget* parent) : QScrollArea(parent) {
  useKitScrollBars(this);
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (!look.bar) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  if (look.maxWidth > 0) {
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(look.margins);
    row->setSpacing(0);
    auto* host = new QWidget;
    host->setMaximumWidth(look.maxWidth);
    // Centred by stretches, not alignment: an aligned item gets its size hint, not the height its
    // width needs. The column takes the width first, the stretches the rest.
    host->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addStretch(1);
    row->addWidget(host, 1000);
    row->addStretch(1);
    column_ = new QVBoxLayout(host);
    column_->setContentsMargins(0, 0, 0, 0);
  } else {
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(look.margins);
  }
  column_->setSpacing(look.spacing);
  setWidget(content);
  // setWidget turns the content's fill on; the ground under the area shows through instead.
  content->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
}
