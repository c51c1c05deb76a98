// The shapes the Context tab recognises in a session's instructions, resume summary and job
// description: labelled blocks, a lead followed by a list, role lines and skill lists. Pure.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Values by canonical label, each the text after "Label:" up to the next recognised label.
class LabeledContent {
 public:
  // A label counts at the start of the text or after white space, optionally after a number with
  // "." or ")", in any case, followed by optional white space and a colon.
  static LabeledContent parse(const QString& text, const QStringList& labels);
  std::optional<QString> operator[](const QString& label) const;
  bool empty() const { return values_.empty(); }
  int size() const { return static_cast<int>(values_.size()); }

 private:
  std::vector<std::pair<QString, QString>> values_;
};

const QStringList& resumeLabels();  // "Total Years Experience", "Top Technical Skills", "Roles"
const QStringList& jobLabels();     // "Responsibilities", "Preferred Skills", "Company", "Location", "Role"

// Lines before the first list line joined as the lead, and every line from it on as the items.
// With no list line, or a list from the first line on, the lead is the first line and no items.
struct PromptContent {
  QString lead;
  QStringList items;
  static PromptContent parse(const QString& text);
};

// A role line "Title — Subtitle (Period) — Summary" (em dash, en dash or hyphen, blanks around).
struct ExperienceLine {
  QString raw;
  QString title;
  std::optional<QString> subtitle, period, summary;
  bool isRole() const { return summary.has_value(); }
  static ExperienceLine parse(const QString& line);
};

bool hasListMarker(const QString& line);
QString withoutListMarker(const QString& line);
// Lines of a value without their list markers; empty ones dropped.
QStringList contextEntries(const std::optional<QString>& value);
// Pieces of a value split at commas, semicolons and line breaks, without list markers.
QStringList contextSkills(const std::optional<QString>& value);
// The value, followed by " years" unless it already says "year" in any case.
QString withYears(const QString& value);
// Columns of the fact cards for an available width: 3 from 680 px, 2 from 430 px, else 1.
int factColumns(double width);
