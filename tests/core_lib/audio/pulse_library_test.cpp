// The core opens the sound server's client library at its first use: loading the core maps
// neither it nor the codecs it pulls in, and the first listing opens it and is answered.
#include "audio/pulse.h"
#include "process_maps.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace core::audio;
using testing_support::mappedHere;

TEST(PulseLibrary, OpensAtTheFirstListingAndNotWithTheCore) {
  EXPECT_FALSE(mappedHere("/libpulse.so"));
  EXPECT_FALSE(mappedHere("/libsndfile.so"));
  const auto mics = listDevices(Kind::microphone);
  EXPECT_TRUE(mappedHere("/libpulse.so"));
  EXPECT_TRUE(std::any_of(mics.begin(), mics.end(), [](const Device& d) { return d.isDefault && d.id == "vmic"; }))
      << mics.size() << " microphones";
  // The second use takes the library already open.
  EXPECT_FALSE(resolveSource(Kind::systemAudio, std::nullopt).empty());
}
