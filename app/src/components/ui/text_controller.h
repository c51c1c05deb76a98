// The owner's text of a field. The field shows it and writes user edits back; the owner reads it,
// sets it and disposes of it (it outlives the field).
#pragma once

#include <engine/change_notifier.h>

#include <QString>

class TextController : public engine::ChangeNotifier {
 public:
  explicit TextController(QString text = {}) : text_(std::move(text)) {}
  const QString& text() const { return text_; }
  void setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    notifyListeners();
  }

 private:
  QString text_;
};
