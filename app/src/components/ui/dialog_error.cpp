/*
 * Shows a message in a tinted box, with text, fill and border all derived from one tone of the
 * active palette at different opacities.
 */
#include "components/ui/dialog_error.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "components/ui/text_view.h"

#include <QPainter>
#include <QVBoxLayout>

DialogError::DialogError(QString message, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(kit_style::dialogError().padding);
  text_ = new TextView({}, {}, this);
  l->addWidget(text_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Comes last because rebuild() writes to the text view created above.
  rebuild(std::move(message));
}

void DialogError::rebuild(QString message) {
  text_->setText(message);
  const DialogErrorStyle& s = kit_style::dialogError();
  // The text colour is taken from the palette at this call, whereas the box colours are read again
  // at each paint.
  text_->setStyle(s.text.withColor(AppColors::active().*s.tone));
  update();
}

QString DialogError::message() const { return text_->text(); }

void DialogError::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const DialogErrorStyle& s = kit_style::dialogError();
  const QColor tone = AppColors::active().*s.tone;
  paintBox(p, QRectF(rect()), s.radius, withOpacity(tone, s.fillOpacity), withOpacity(tone, s.borderOpacity),
           s.borderWidth);
}
