// The one reader of ISO-8601 date-times: a date of four-digit year, month and day with hyphens,
// optionally "T" or a blank and a time of hours and minutes with optional seconds and fraction,
// optionally "Z" or an offset (+hh, +hhmm, +hh:mm). With a zone the moment is in UTC; without
// one it is a local time. Anything else, or an impossible date or time, gives none.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

std::optional<QDateTime> parseIso8601(const QString& text);
