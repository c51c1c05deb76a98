// The filter every streamed answer chunk passes through before any view shows it.
#pragma once

#include <QString>

// An em dash with all whitespace around it becomes ", "; a non-breaking hyphen becomes "-".
QString speakable(const QString& text);
