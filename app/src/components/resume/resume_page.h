// The "Resume" destination of home: a four-step wizard that tailors a library resume to a job
// (choose a resume, paste the job, review the draft beside a live preview, save a PDF). The page
// always shows the wizard blurred beneath a "COMING SOON" card: the wizard is built and kept up to
// date off screen, painted as a blurred picture, and no pointer or key press reaches it. What the
// wizard holds and does is its flow (resume_flow.h); what it shows is its view
// (resume_wizard_view.h); the page owns both and paints the cover.
#pragma once

#include "components/resume/resume_flow.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

class AuthState;
class ResumeWizardView;

class ResumePage : public QWidget {
  Q_OBJECT
 public:
  ResumePage(ObjectDatabase db, AuthState* auth, QWidget* parent = nullptr);
  ResumePage(ObjectDatabase db, ResumeServices services, QWidget* parent = nullptr);
  ~ResumePage() override;

  // The wizard's state and operations, for tests that work it as if it were reachable.
  ResumeFlow& flow() { return flow_; }
  // The wizard under the cover.
  QWidget* wizard() const;
  // The blurred picture the cover paints over.
  const QImage& blurredWizard() const { return blurred_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  void scheduleSnapshot();
  void takeSnapshot();

  ResumeFlow flow_;
  std::unique_ptr<ResumeWizardView> wizard_;
  QImage blurred_;
  QTimer snapshotTimer_;
};
