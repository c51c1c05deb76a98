// Appearance and window behaviour: the theme mode, the heads-up display's opacity, hiding from
// the taskbar, and mirroring transcripts and resumes to the account.
#pragma once

#include "components/settings/settings_section.h"
#include "object_store.h"
#include "model/enums.h"

#include <engine/change_notifier.h>

#include <QCoro/QCoroTask>
#include <QPointer>

class InfoBar;
class OpacitySlider;
class PremiumSelectBase;
class TextView;
class ToggleSwitch;

class GeneralSection : public SettingsSection {
  Q_OBJECT
 public:
  explicit GeneralSection(ObjectDatabase db, QWidget* parent = nullptr);

  double opacity() const { return opacity_; }
  bool hideFromTaskbar() const { return hide_; }
  bool syncTranscripts() const { return syncTranscripts_; }
  bool syncResumes() const { return syncResumes_; }
  bool loaded() const { return loaded_; }

  PremiumSelectBase* themeSelect() const { return theme_; }
  OpacitySlider* slider() const { return slider_; }
  TextView* opacityPill() const { return pill_; }
  ToggleSwitch* hideSwitch() const { return hideSwitch_; }
  ToggleSwitch* transcriptSwitch() const { return transcriptSwitch_; }
  ToggleSwitch* resumeSwitch() const { return resumeSwitch_; }
  InfoBar* reachingNotice() const { return notice_; }

  void setThemeMode(ThemeMode mode);
  // During a drag only the shown value changes; the end of the drag stores it.
  void dragOpacity(double value);
  void endOpacityDrag(double value);
  void setHide(bool value);
  void setSyncTranscripts(bool value);
  void setSyncResumes(bool value);

 private:
  QCoro::Task<void> load();
  void refresh();

  ObjectDatabase db_;
  double opacity_ = 0.9;
  bool hide_ = false;
  bool syncTranscripts_ = false;
  bool syncResumes_ = false;
  bool loaded_ = false;
  PremiumSelectBase* theme_;
  OpacitySlider* slider_;
  TextView* pill_;
  ToggleSwitch* hideSwitch_;
  ToggleSwitch* transcriptSwitch_;
  ToggleSwitch* resumeSwitch_;
  InfoBar* notice_;
  engine::ListenerGuard themeListener_;
};

// The opacity slider: 0.50 to 1.00 in steps of 0.05. It reports each new value while dragging and
// the final one when the drag ends.
class OpacitySlider : public QWidget {
  Q_OBJECT
 public:
  OpacitySlider(double value, std::function<void(double)> onChanged, std::function<void(double)> onChangeEnd,
                QWidget* parent = nullptr);
  ~OpacitySlider() override;
  double value() const { return 0.5 + 0.05 * step_; }
  int step() const { return step_; }
  void setValue(double v);
  bool dragging() const { return dragging_; }
  // The percentage shown over the thumb while the user drags; none otherwise.
  QWidget* dragLabel() const { return label_ && label_->isVisible() ? label_.data() : nullptr; }
  QSize sizeHint() const override { return {300, 28}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  int stepAt(double x) const;
  void moveTo(int step);
  void placeLabel();
  int step_ = 8;
  QPointer<QWidget> label_;
  bool dragging_ = false;
  std::function<void(double)> onChanged_, onChangeEnd_;
};
