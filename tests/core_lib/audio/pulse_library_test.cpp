// The core opens the sound server's client library at its first use: loading the core maps
// neither it nor the codecs it pulls in, and the first listing opens it and is answered.
#include "audio/pulse.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>

using namespace core::audio;

namespace {

bool mapped(const char* library) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

}  // namespace

TEST(PulseLibrary, OpensAtTheFirstListingAndNotWithTheCore) {
  EXPECT_FALSE(mapped("/libpulse.so"));
  EXPECT_FALSE(mapped("/libsndfile.so"));
  const auto mics = listDevices(Kind::microphone);
  EXPECT_TRUE(mapped("/libpulse.so"));
  EXPECT_TRUE(std::any_of(mics.begin(), mics.end(), [](const Device& d) { return d.isDefault && d.id == "vmic"; }))
      << mics.size() << " microphones";
  // The second use takes the library already open.
  EXPECT_FALSE(resolveSource(Kind::systemAudio, std::nullopt).empty());
}
