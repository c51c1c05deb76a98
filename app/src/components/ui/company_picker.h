// A company-name field that suggests companies from the company-logo service as the user types
// (250 ms after the last key) and, when one is chosen, also yields its web domain and shows its
// logo at the end of the field. A typed name that is never chosen stays the company name.
//
//   new CompanyPicker({.initialName = name, .initialDomain = domain,
//                      .onChanged = [](auto name, auto domain) { ... }});
#pragma once

#include "brandfetch.h"
#include "components/ui/text_controller.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class CompanyLogo;
class CompanyDropdown;
class PremiumTextBox;
class QLineEdit;

struct CompanyPickerProps {
  std::optional<QString> initialName{};
  std::optional<QString> initialDomain{};  // its logo shows while no edit has cleared it
  // Every edit (trimmed name or none, domain none) and every choice (name, domain).
  std::function<void(std::optional<QString> name, std::optional<QString> domain)> onChanged{};
};

class CompanyPicker : public QWidget {
  Q_OBJECT
 public:
  explicit CompanyPicker(CompanyPickerProps props, QWidget* parent = nullptr);
  ~CompanyPicker() override;
  // New settings from the parent: a different initialName that differs from the text replaces
  // it; a different initialDomain becomes the selection (without icon address).
  void rebuild(CompanyPickerProps props);

  static constexpr int kDebounceMs = 250;
  static constexpr int kPanelGap = 6;
  static constexpr int kPanelMaxHeight = 260;

  // What the picker shows now.
  PremiumTextBox* field() const { return field_; }
  QLineEdit* editor() const;
  CompanyDropdown* dropdown() const { return dropdown_; }
  bool dropdownOpen() const { return dropdown_ != nullptr; }
  bool searching() const { return searching_; }
  const QList<CompanySuggestion>& suggestions() const { return suggestions_; }
  std::optional<QString> selectedDomain() const { return selectedDomain_; }
  std::optional<QString> selectedIcon() const { return selectedIcon_; }
  CompanyLogo* fieldLogo() const { return logo_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class CompanyDropdown;
  void edited(const QString& text);
  QCoro::Task<void> search(QString query);
  void openDropdown();
  void closeDropdown();
  void choose(CompanySuggestion suggestion);
  void setHoveringPanel(bool hovering);
  void refreshField();
  bool fieldHasFocus() const;

  CompanyPickerProps props_;
  TextController controller_;
  PremiumTextBox* field_ = nullptr;
  QPointer<CompanyLogo> logo_;
  QPointer<CompanyDropdown> dropdown_;
  QTimer debounce_;
  QString pendingQuery_;
  int requestCounter_ = 0;
  QList<CompanySuggestion> suggestions_;
  bool searching_ = false;
  std::optional<QString> selectedDomain_;
  std::optional<QString> selectedIcon_;
  bool hoveringPanel_ = false;
};

// The suggestions panel: placed in the window under the field, as wide as it, at most 260 px
// high (it scrolls beyond). Rows are chosen with a click; a press anywhere else closes it.
class CompanyDropdown : public QWidget {
  Q_OBJECT
 public:
  CompanyDropdown(CompanyPicker* picker, QWidget* window, const QRect& fieldInWindow);
  ~CompanyDropdown() override;
  // The card's area inside the panel (the rest is its shadow).
  QRect cardRect() const;
  // One clickable row per suggestion, in order; none while the panel shows its message.
  QList<QWidget*> rows() const { return rows_; }
  // The muted line shown instead of rows ("Searching…"), or empty.
  QString message() const { return message_; }

  static constexpr int kShadow = 12;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<CompanyPicker> picker_;
  QList<QWidget*> rows_;
  QString message_;
};
