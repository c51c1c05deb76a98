// The wall clock the data model reads for "now", so that a test can fix the instant.
#pragma once

#include <QDateTime>

#include <functional>

QDateTime modelNow();
// Tests: `now` answers modelNow() until it is reset with an empty function.
void setModelClockForTesting(std::function<QDateTime()> now);
