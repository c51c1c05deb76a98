/*
 * Derives a summary's duration from its two optional times through sessionDuration().
 */
#include "model/session_summary.h"

#include "model/session.h"

std::chrono::milliseconds SessionSummary::duration() const { return sessionDuration(startTime, endTime); }
