// The one colouring of a performance band and the one cleaning of the backend's review prose.
#pragma once

#include "model/session.h"

#include <QColor>
#include <QString>

#include <vector>

struct AppPalette;

// "strong" → accentBright, "needs_improvement" → danger, anything else → gold (exact match).
QColor bandColor(const QString& band, const AppPalette& palette);
// "Strong", "Needs improvement" or "Mixed".
QString bandLabel(const QString& band);
// Strips raw UTC time stamps (with a leading "at"), emptied parentheses, space before
// punctuation and runs of white space; trimmed.
QString cleanEvaluationText(const QString& text);

// Per line: the upper-cased speaker label and ":", the text, then an empty line.
QString transcriptPlainText(const std::vector<SpeakerNode>& nodes);
