// The Review tab of a session's details page: the score rail with the gauge and the dimension
// scores beside the evaluation report, whose evidence stamps open the transcript at their moment.
#pragma once

#include "evaluation.h"
#include "model/session.h"

#include <QDateTime>
#include <QWidget>

#include <array>
#include <functional>

struct AppPalette;

using OpenEvidence = std::function<void(const QDateTime&)>;

// The five bars of a dimension score: filled while i < score, in danger (≤ 2), gold (3) or
// accentBright (≥ 4); the rest overlay at 10 %.
std::array<QColor, 5> dimensionBarColors(int score, const AppPalette& palette);

// One evidence stamp: the local "h:mm AP" of a readable ISO-8601 moment (pressing it opens that
// moment), else the raw text, inert.
class EvidenceStamp : public QWidget {
  Q_OBJECT
 public:
  EvidenceStamp(QString stamp, OpenEvidence onOpen, QWidget* parent = nullptr);
  QString shownText() const { return text_; }
  bool pressable() const { return moment_.isValid(); }
  QSize sizeHint() const override;

 protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  QDateTime moment_;
  OpenEvidence onOpen_;
  bool hovered_ = false;
};

class EvaluationReportView : public QWidget {
  Q_OBJECT
 public:
  EvaluationReportView(const EvaluationReport& report, OpenEvidence onOpen, QWidget* parent = nullptr);
};

class SessionReviewTab : public QWidget {
  Q_OBJECT
 public:
  SessionReviewTab(const Session& session, const EvaluationReport& report, OpenEvidence onOpen,
                   QWidget* parent = nullptr);
  EvaluationReportView* reportView() const { return report_; }

 private:
  EvaluationReportView* report_;
};
