// The guide: how the four answer buttons of a system-design round are meant to be used, advice
// for a better outcome, and a way back into the setup tour.
#pragma once

#include "components/settings/settings_section.h"

#include <QCoro/QCoroTask>

#include <QColor>

#include <functional>

class PlainButton;
class QVBoxLayout;

// The colour of a workflow step's badge and chip, by its mode.
QColor guideModeTint(const QString& mode);

class HelpSection : public SettingsSection {
  Q_OBJECT
 public:
  // onSetup: "Setup & Permissions" (closes the settings and opens the tour).
  explicit HelpSection(std::function<void()> onSetup, QWidget* parent = nullptr);
  PlainButton* setupButton() const { return setup_; }
  // Whether the advice below the round's steps has been built (after the section's first frame).
  bool complete() const { return complete_; }

 private:
  // The advice lies below the first screen: it is built once the steps are on screen.
  QCoro::Task<void> addAdviceAfterFirstPaint(QVBoxLayout* column);

  PlainButton* setup_;
  bool complete_ = false;
};
