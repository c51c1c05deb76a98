// The guide: how the four answer buttons of a system-design round are meant to be used, advice
// for a better outcome, and a way back into the setup tour.
#pragma once

#include "components/settings/settings_section.h"

#include <QCoro/QCoroTask>

#include <QColor>

#include <functional>

class PlainButton;
class QLayout;
class QVBoxLayout;

// The colour of a workflow step's badge and chip, by its mode.
QColor guideModeTint(const QString& mode);

class HelpSection : public SettingsSection {
  Q_OBJECT
 public:
  // onSetup: "Setup & Permissions" (closes the settings and opens the tour).
  explicit HelpSection(std::function<void()> onSetup, QWidget* parent = nullptr);
  PlainButton* setupButton() const { return setup_; }
  // Whether the last steps and the advice below them have been built (after the section's first
  // frame).
  bool complete() const { return complete_; }

 private:
  // The last steps and the advice lie below the first screen: they are built once the first
  // steps are on screen.
  QCoro::Task<void> addRestAfterFirstPaint(QVBoxLayout* column, QLayout* steps);

  PlainButton* setup_;
  bool complete_ = false;
};
