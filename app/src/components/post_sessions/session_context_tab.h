// The Context tab of a session's details page: the instructions, resume summary and job
// description the session started with, shown as structured blocks where their shape is
// recognised and as plain text otherwise; a section rail from 820 px of width.
#pragma once

#include "model/session.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class LinkButton;
class QScrollArea;
class QVBoxLayout;

enum class ContextTabSection { prompt, resume, job };
QString contextTabSectionLabel(ContextTabSection section);  // "Instructions", "Resume summary", "Job description"

class SessionContextTab : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRailWidth = 820;
  static constexpr int kCopiedMs = 2000;

  explicit SessionContextTab(Session session, QWidget* parent = nullptr);

  std::vector<ContextTabSection> presentSections() const;
  std::optional<QString> textFor(ContextTabSection section) const;
  bool railShown() const { return railShown_; }
  ContextTabSection selected() const { return selected_; }
  // The rail's highlighted item: the selected section, or the first present one when it is absent.
  std::optional<ContextTabSection> highlighted() const;
  QWidget* navItem(ContextTabSection section) const;
  QWidget* sectionView(ContextTabSection section) const;
  LinkButton* copyButton() const { return copy_; }
  std::optional<ContextTabSection> copiedSection() const { return copied_; }
  QScrollArea* content() const { return scroll_; }

  void select(ContextTabSection section);
  void copy(ContextTabSection section, const QString& text);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void rebuild();
  void refreshCopy();
  QWidget* buildRail();
  QWidget* buildContent(bool withIntro);
  QWidget* buildSection(ContextTabSection section, const QString& text);

  Session session_;
  ContextTabSection selected_ = ContextTabSection::prompt;
  std::optional<ContextTabSection> copied_;
  bool railShown_ = false;
  bool built_ = false;
  QWidget* root_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  LinkButton* copy_ = nullptr;
  std::array<QPointer<QWidget>, 3> sectionViews_{};
  std::array<QPointer<QWidget>, 3> navItems_{};
  QVariantAnimation scrollAnim_;
};
