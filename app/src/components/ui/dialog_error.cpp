#include "components/ui/dialog_error.h"

#include "components/ui/kit_paint.h"
#include "components/ui/text_view.h"

#include <QPainter>
#include <QVBoxLayout>

DialogError::DialogError(QString message, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(12, 10, 12, 10);
  text_ = new TextView({}, {}, this);
  l->addWidget(text_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  rebuild(std::move(message));
}

void DialogError::rebuild(QString message) {
  text_->setText(message);
  text_->setStyle({.size = 12, .weight = 400, .lineHeight = 1.45, .color = AppColors::danger()});
  update();
}

QString DialogError::message() const { return text_->text(); }

void DialogError::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor danger = AppColors::danger();
  paintBox(p, QRectF(rect()), 8, withOpacity(danger, 0.10), withOpacity(danger, 0.28), 1);
}
