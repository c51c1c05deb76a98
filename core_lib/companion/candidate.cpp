// The candidate texts and the ICE address option: plain text work that the core and its media
// library share.
#include "companion/peer.h"

#include <build_config.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace core::companion {

PeerOptions peerOptionsFromEnvironment() {
  PeerOptions o;
  if (const std::string a = build_config::developmentSwitch("VANTRELLE_COMPANION_ICE_ADDRESS"); !a.empty())
    o.iceAddress = a;
  return o;
}

std::string encodeCandidate(unsigned mline, const std::string& candidate) {
  return nlohmann::json{{"candidate", candidate}, {"sdpMLineIndex", mline}}.dump();
}

std::pair<unsigned, std::string> decodeCandidate(const std::string& text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw std::invalid_argument("The candidate is not a JSON object.");
  auto c = j.find("candidate");
  auto m = j.find("sdpMLineIndex");
  if (c == j.end() || !c->is_string() || m == j.end() || !m->is_number_unsigned() || m->get<std::uint64_t>() > 64)
    throw std::invalid_argument("The candidate lacks its line or its index.");
  return {m->get<unsigned>(), c->get<std::string>()};
}

std::string candidateAddress(const std::string& candidate) {
  // foundation component transport priority address port "typ" type ...
  std::istringstream in(candidate);
  std::string word;
  for (int i = 0; i < 5 && (in >> word); ++i) {
    if (i == 4) return word;
  }
  return {};
}

}  // namespace core::companion
