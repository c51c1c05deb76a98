// The resume wizard's view: the header (back and forward buttons, the stepper) and the body of
// the current step, built again from the flow whenever it changes. It is its own window, never
// shown on screen; the page paints a blurred picture of it.
#pragma once

#include <engine/change_notifier.h>

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QVBoxLayout;
class ResumeFlow;
class ResumePreviewPane;
class TextView;

class ResumeWizardView : public QWidget {
  Q_OBJECT
 public:
  // `shownIn` is the widget the view's picture is shown in: icons are drawn for its pixel ratio.
  ResumeWizardView(ResumeFlow& flow, const QWidget* shownIn);

 signals:
  // What the view shows changed: a picture of it is due.
  void contentChanged();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild(std::shared_ptr<void> outgoing);  // the header and body, for a change of the flow
  void refreshHeader();                          // the bar buttons and dots, without touching the body
  QWidget* buildHeader();
  QWidget* buildBody();
  QWidget* buildResumeStep();
  QWidget* buildJobStep();
  QWidget* buildReviewStep();
  QWidget* buildExportStep();
  ResumePreviewPane* makePreviewPane(QWidget* parent);
  void updatePreviewPanes();

  ResumeFlow& flow_;
  const QWidget* shownIn_;
  QVBoxLayout* frame_ = nullptr;
  QPointer<QWidget> header_, body_;
  std::vector<QPointer<ResumePreviewPane>> panes_;
  QPointer<TextView> counter_;
  engine::ListenerGuard jobListener_;
};
