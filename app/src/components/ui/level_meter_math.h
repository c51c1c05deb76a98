// The arithmetic of the live level meters (onboarding and audio settings): a running peak that
// decays by a fixed factor per value, read on a -60..0 dB scale.
#pragma once

namespace level_meter {

inline constexpr double kPeakDecay = 0.7;
inline constexpr double kFloorDb = -60;
// Above this share of the scale the input counts as working.
inline constexpr double kWorkingThreshold = 0.08;
// The bar never shows less than this share, so an empty track still shows where it starts.
inline constexpr double kMinimumFill = 0.02;

// The peak after the value `level` (a linear amplitude, 1.0 being 0 dB) arrives.
double nextPeak(double peak, double level);
// 20 log10(peak), or the floor for a peak of 0 or less.
double decibels(double peak);
// The peak's place on the -60..0 dB scale, 0..1.
double scaled(double peak);
// The share of the bar filled: scaled, but at least kMinimumFill.
double fillFraction(double peak);
bool isWorking(double peak, bool failed);

}  // namespace level_meter
