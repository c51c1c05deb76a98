#include "voice/speaker_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace core::voice {
namespace {

constexpr char kMagic[8] = {'V', 'T', 'S', 'P', 'K', 'R', '0', '1'};

struct Tables {
  std::array<float, kFrameLength> window{};
  std::vector<std::vector<std::pair<int, float>>> mel;  // per band: (bin, weight)
  std::array<std::array<float, kMelBands>, kCepstra> dct{};
  std::array<std::complex<float>, kFftSize / 2> twiddle{};
  std::array<int, kFftSize> bitrev{};

  Tables() {
    for (int i = 0; i < kFrameLength; ++i)
      window[i] = float(0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (kFrameLength - 1)));
    auto toMel = [](double f) { return 1127.0 * std::log(1.0 + f / 700.0); };
    auto fromMel = [](double m) { return 700.0 * (std::exp(m / 1127.0) - 1.0); };
    const double lo = toMel(60), hi = toMel(7600);
    std::vector<double> edges(kMelBands + 2);
    for (int i = 0; i < kMelBands + 2; ++i) edges[i] = fromMel(lo + (hi - lo) * i / (kMelBands + 1));
    mel.resize(kMelBands);
    for (int b = 0; b < kMelBands; ++b) {
      for (int k = 1; k < kFftSize / 2; ++k) {
        const double f = double(k) * kSampleRate / kFftSize;
        double w = 0;
        if (f > edges[b] && f <= edges[b + 1]) w = (f - edges[b]) / (edges[b + 1] - edges[b]);
        else if (f > edges[b + 1] && f < edges[b + 2]) w = (edges[b + 2] - f) / (edges[b + 2] - edges[b + 1]);
        if (w > 0) mel[b].push_back({k, float(w)});
      }
    }
    for (int c = 0; c < kCepstra; ++c)
      for (int b = 0; b < kMelBands; ++b)
        dct[c][b] = float(std::cos(std::numbers::pi * (c + 1) * (b + 0.5) / kMelBands));
    for (int k = 0; k < kFftSize / 2; ++k)
      twiddle[k] = std::polar(1.0f, float(-2 * std::numbers::pi * k / kFftSize));
    int bits = 0;
    while ((1 << bits) < kFftSize) ++bits;
    for (int i = 0; i < kFftSize; ++i) {
      int r = 0;
      for (int b = 0; b < bits; ++b)
        if (i & (1 << b)) r |= 1 << (bits - 1 - b);
      bitrev[i] = r;
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

void fft(std::array<std::complex<float>, kFftSize>& x, const Tables& t) {
  for (int i = 0; i < kFftSize; ++i)
    if (i < t.bitrev[i]) std::swap(x[i], x[t.bitrev[i]]);
  for (int len = 2; len <= kFftSize; len <<= 1) {
    const int step = kFftSize / len;
    for (int i = 0; i < kFftSize; i += len)
      for (int j = 0; j < len / 2; ++j) {
        const auto u = x[i + j], v = x[i + j + len / 2] * t.twiddle[j * step];
        x[i + j] = u + v;
        x[i + j + len / 2] = u - v;
      }
  }
}

template <typename T>
void put(std::string& out, T v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}

}  // namespace

std::vector<float> utteranceStats(const std::int16_t* samples, std::size_t count, int minVoicedFrames) {
  const Tables& t = tables();
  if (count < std::size_t(kFrameLength)) return {};
  const std::size_t frames = 1 + (count - kFrameLength) / kFrameHop;
  std::vector<std::array<float, kCepstra>> cep(frames);
  std::vector<float> energy(frames);
  std::array<std::complex<float>, kFftSize> buf;
  std::array<float, kMelBands> logMel;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::int16_t* s = samples + f * kFrameHop;
    float prev = f == 0 ? float(s[0]) : float(s[-1]);
    double e = 0;
    for (int i = 0; i < kFrameLength; ++i) {
      const float x = float(s[i]);
      const float y = (x - 0.97f * prev) * t.window[i];  // pre-emphasis lifts the formants
      prev = x;
      buf[i] = {y / 32768.0f, 0.0f};
      e += double(x) * x;
    }
    std::fill(buf.begin() + kFrameLength, buf.end(), std::complex<float>{});
    fft(buf, t);
    for (int b = 0; b < kMelBands; ++b) {
      float m = 0;
      for (auto [k, w] : t.mel[b]) m += w * std::norm(buf[k]);
      logMel[b] = std::log(m + 1e-8f);
    }
    for (int c = 0; c < kCepstra; ++c) {
      float v = 0;
      for (int b = 0; b < kMelBands; ++b) v += t.dct[c][b] * logMel[b];
      cep[f][c] = v;
    }
    energy[f] = float(10 * std::log10(e / kFrameLength + 1.0));
  }
  // Voiced frames: within 35 dB of the loudest tenth and above a floor that silence never reaches.
  std::vector<float> sorted = energy;
  std::sort(sorted.begin(), sorted.end());
  const float loud = sorted[std::min(sorted.size() - 1, sorted.size() * 9 / 10)];
  const float gate = std::max(loud - 35.0f, 30.0f);
  std::vector<std::size_t> voiced;
  for (std::size_t f = 0; f < frames; ++f)
    if (energy[f] >= gate) voiced.push_back(f);
  if (voiced.size() < std::size_t(std::max(minVoicedFrames, 5))) return {};

  std::vector<double> sum(kCepstra), sq(kCepstra), dsum(kCepstra), dsq(kCepstra);
  std::size_t deltas = 0;
  for (std::size_t i = 0; i < voiced.size(); ++i) {
    const std::size_t f = voiced[i];
    for (int c = 0; c < kCepstra; ++c) {
      sum[c] += cep[f][c];
      sq[c] += double(cep[f][c]) * cep[f][c];
    }
    if (f >= 2 && f + 2 < frames) {
      ++deltas;
      for (int c = 0; c < kCepstra; ++c) {
        const double d = (2.0 * (cep[f + 2][c] - cep[f - 2][c]) + (cep[f + 1][c] - cep[f - 1][c])) / 10.0;
        dsum[c] += d;
        dsq[c] += d * d;
      }
    }
  }
  std::vector<float> out(kStatDim);
  const double n = double(voiced.size()), dn = double(std::max<std::size_t>(deltas, 1));
  for (int c = 0; c < kCepstra; ++c) {
    const double m = sum[c] / n;
    out[c] = float(m);
    out[kCepstra + c] = float(std::sqrt(std::max(0.0, sq[c] / n - m * m)));
    const double dm = dsum[c] / dn;
    out[2 * kCepstra + c] = float(std::sqrt(std::max(0.0, dsq[c] / dn - dm * dm)));
  }
  return out;
}

std::vector<float> SpeakerModel::project(const std::vector<float>& stats) const {
  if (stats.size() != std::size_t(kStatDim)) return {};
  std::vector<float> z(kStatDim);
  for (int i = 0; i < kStatDim; ++i) z[i] = (stats[i] - mean[i]) / scale[i];
  std::vector<float> out(dim);
  double norm = 0;
  for (int r = 0; r < dim; ++r) {
    double v = 0;
    for (int i = 0; i < kStatDim; ++i) v += double(projection[std::size_t(r) * kStatDim + i]) * z[i];
    out[r] = float(v);
    norm += v * v;
  }
  norm = std::sqrt(norm);
  if (norm > 0)
    for (float& v : out) v = float(v / norm);
  return out;
}

std::string SpeakerModel::serialize() const {
  std::string out(kMagic, sizeof kMagic);
  for (std::uint32_t v : {std::uint32_t(kSampleRate), std::uint32_t(kFrameLength), std::uint32_t(kFrameHop),
                          std::uint32_t(kMelBands), std::uint32_t(kCepstra), std::uint32_t(kStatDim), std::uint32_t(dim)})
    put(out, v);
  for (float v : mean) put(out, v);
  for (float v : scale) put(out, v);
  for (float v : projection) put(out, v);
  return out;
}

SpeakerModel SpeakerModel::parse(const std::string& bytes) {
  constexpr std::size_t header = sizeof kMagic + 7 * 4;
  if (bytes.size() < header || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    throw ModelError("The voice-matching model is not a model file.");
  std::uint32_t h[7];
  std::memcpy(h, bytes.data() + sizeof kMagic, sizeof h);
  const std::uint32_t expect[6] = {kSampleRate, kFrameLength, kFrameHop, kMelBands, kCepstra, kStatDim};
  if (!std::equal(std::begin(expect), std::end(expect), h) || h[6] == 0 || h[6] > 256)
    throw ModelError("The voice-matching model was made for another feature layout.");
  SpeakerModel m;
  m.dim = int(h[6]);
  const std::size_t floats = 2 * kStatDim + std::size_t(m.dim) * kStatDim;
  if (bytes.size() != header + floats * 4) throw ModelError("The voice-matching model file is truncated.");
  std::vector<float> all(floats);
  std::memcpy(all.data(), bytes.data() + header, floats * 4);
  m.mean.assign(all.begin(), all.begin() + kStatDim);
  m.scale.assign(all.begin() + kStatDim, all.begin() + 2 * kStatDim);
  m.projection.assign(all.begin() + 2 * kStatDim, all.end());
  for (float s : m.scale)
    if (!(s > 0) || !std::isfinite(s)) throw ModelError("The voice-matching model is damaged.");
  for (float p : m.projection)
    if (!std::isfinite(p)) throw ModelError("The voice-matching model is damaged.");
  return m;
}

SpeakerModel SpeakerModel::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ModelError("The voice-matching model is not installed.");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse(bytes);
}

double cosine(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double dot = 0, na = 0, nb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += double(a[i]) * b[i];
    na += double(a[i]) * a[i];
    nb += double(b[i]) * b[i];
  }
  return na * nb > 0 ? dot / std::sqrt(na * nb) : 0;
}

}  // namespace core::voice
