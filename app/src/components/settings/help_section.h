// The guide: how the four answer buttons of a system-design round are meant to be used, advice
// for a better outcome, and a way back into the setup tour.
#pragma once

#include "components/settings/settings_section.h"

#include <QColor>

#include <functional>

class PlainButton;

// The colour of a workflow step's badge and chip, by its mode.
QColor guideModeTint(const QString& mode);

class HelpSection : public SettingsSection {
  Q_OBJECT
 public:
  // onSetup: "Setup & Permissions" (closes the settings and opens the tour).
  explicit HelpSection(std::function<void()> onSetup, QWidget* parent = nullptr);
  PlainButton* setupButton() const { return setup_; }

 private:
  PlainButton* setup_;
};
