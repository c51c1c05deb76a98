// The one colouring of a performance band and the one cleaning of the backend's review prose.
#pragma once

#include "model/session.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

struct AppPalette;

// "strong" → accentBright, "needs_improvement" → danger, anything else → gold (exact match).
QColor bandColor(const QString& band, const AppPalette& palette);
// "Strong", "Needs improvement" or "Mixed".
QString bandLabel(const QString& band);
// Strips raw UTC time stamps (with a leading "at"), emptied parentheses, space before
// punctuation and runs of white space; trimmed.
QString cleanEvaluationText(const QString& text);

// A dimension's feedback as what happened (its first sentence) and what to try next (the rest).
struct EvaluationFeedback {
  QStringList happened;
  QStringList tryNext;
  bool operator==(const EvaluationFeedback&) const = default;
};
// The cleaned text split after ".", "!" or "?" and the white space that follows; empty pieces dropped.
EvaluationFeedback formatEvaluationFeedback(const QString& feedback);

// Per line: the upper-cased speaker label and ":", the text, then an empty line.
QString transcriptPlainText(const std::vector<SpeakerNode>& nodes);
