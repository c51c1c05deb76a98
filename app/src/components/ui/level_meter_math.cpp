/*
 * Pure functions: the caller keeps the peak, and fillFraction and isWorking both read it through
 * scaled.
 */
#include "components/ui/level_meter_math.h"

#include <algorithm>
#include <cmath>

namespace level_meter {

double nextPeak(double peak, double level) {
  if (std::isnan(level)) level = 0;
  return std::max(level, kPeakDecay * peak);
}

double decibels(double peak) { return peak > 0 ? 20 * std::log10(peak) : kFloorDb; }

double scaled(double peak) { return std::clamp((decibels(peak) - kFloorDb) / -kFloorDb, 0.0, 1.0); }

double fillFraction(double peak) { return std::clamp(scaled(peak), kMinimumFill, 1.0); }

// True above -60 + 0.08 * 60 = -55.2 dB, unless the input failed.
bool isWorking(double peak, bool failed) { return !failed && scaled(peak) > kWorkingThreshold; }

}  // namespace level_meter
