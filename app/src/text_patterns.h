// The one way the review texts compile a regular expression: `\s` is any Unicode white space,
// `\d` an ASCII digit and `\b` a boundary between an ASCII letter, digit or underscore and any
// other character. Patterns are neither multi-line nor dot-all.
#pragma once

#include <QRegularExpression>
#include <QString>

enum class PatternCase { sensitive, insensitive };

// The pattern with `\s` and `\S` (also inside brackets) widened to Unicode white space; every
// other construct keeps the engine's ASCII meaning.
QRegularExpression textPattern(const QString& pattern, PatternCase caseMode = PatternCase::sensitive);

// The pattern text after that widening (what `textPattern` hands to the engine).
QString widenWhiteSpace(const QString& pattern);
