#include "voice/speaker_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace core::voice {
namespace {

constexpr char kMagic[8] = {'V', 'T', 'S', 'P', 'K', 'R', '0', '1'};

// A frame is 512 real samples; its spectrum is taken as one 256-point complex FFT of the even and
// odd samples, split afterwards. Real and imaginary parts live in separate arrays so that the
// butterflies vectorise.
constexpr int kHalfFft = kFftSize / 2;
constexpr int kBins = kHalfFft;  // power of bins 0..255; the mel bands use 1..255

struct Tables {
  std::array<float, kFrameLength> window{};
  std::vector<std::vector<std::pair<int, float>>> mel;       // per band: (bin, weight)
  std::array<std::array<float, kCepstra>, kMelBands> dct{};  // by band, then cepstrum
  // Twiddles of every stage of the 256-point FFT, one stage after another (1 + 2 + ... + 128).
  std::array<float, kHalfFft> stageRe{}, stageIm{};
  // exp(-2πik/512), to split the half-size transform into the spectrum of the real frame.
  std::array<float, kBins> splitRe{}, splitIm{};
  std::array<int, kHalfFft> bitrev{};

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
        if (f > edges[b] && f <= edges[b + 1])
          w = (f - edges[b]) / (edges[b + 1] - edges[b]);
        else if (f > edges[b + 1] && f < edges[b + 2])
          w = (edges[b + 2] - f) / (edges[b + 2] - edges[b + 1]);
        if (w > 0) mel[b].push_back({k, float(w)});
      }
    }
    for (int c = 0; c < kCepstra; ++c)
      for (int b = 0; b < kMelBands; ++b)
        dct[b][c] = float(std::cos(std::numbers::pi * (c + 1) * (b + 0.5) / kMelBands));
    int at = 0;
    for (int len = 2; len <= kHalfFft; len <<= 1)
      for (int j = 0; j < len / 2; ++j, ++at) {
        stageRe[at] = float(std::cos(-2 * std::numbers::pi * j / len));
        stageIm[at] = float(std::sin(-2 * std::numbers::pi * j / len));
      }
    for (int k = 0; k < kBins; ++k) {
      splitRe[k] = float(std::cos(-2 * std::numbers::pi * k / kFftSize));
      splitIm[k] = float(std::sin(-2 * std::numbers::pi * k / kFftSize));
    }
    int bits = 0;
    while ((1 << bits) < kHalfFft) ++bits;
    for (int i = 0; i < kHalfFft; ++i) {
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

// One radix-2 pass over blocks of 2·half: a = a + w·b, b = a − w·b.
void butterflies(float* __restrict re, float* __restrict im, const float* __restrict wr, const float* __restrict wi,
                 int half) {
  for (int i = 0; i < kHalfFft; i += 2 * half) {
    for (int j = 0; j < half; ++j) {
      const int a = i + j, b = a + half;
      const float vr = re[b] * wr[j] - im[b] * wi[j];
      const float vi = re[b] * wi[j] + im[b] * wr[j];
      const float ur = re[a], ui = im[a];
      re[a] = ur + vr;
      im[a] = ui + vi;
      re[b] = ur - vr;
      im[b] = ui - vi;
    }
  }
}

// In-place 256-point FFT of re + i·im, input in natural order.
void fftHalf(float* re, float* im, const Tables& t) {
  for (int i = 0; i < kHalfFft; ++i)
    if (const int j = t.bitrev[i]; i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  // The first pass multiplies by 1 only.
  for (int i = 0; i < kHalfFft; i += 2) {
    const float ur = re[i], ui = im[i];
    re[i] = ur + re[i + 1];
    im[i] = ui + im[i + 1];
    re[i + 1] = ur - re[i + 1];
    im[i + 1] = ui - im[i + 1];
  }
  int at = 1;
  for (int half = 2; half < kHalfFft; half <<= 1) {
    butterflies(re, im, t.stageRe.data() + at, t.stageIm.data() + at, half);
    at += half;
  }
}

// Power spectrum of a real 512-sample frame (zero beyond `frame`'s 400 samples), bins 0..255.
void powerSpectrum(const float* frame, std::array<float, kBins>& power, const Tables& t) {
  alignas(32) std::array<float, kHalfFft> re{}, im{};
  for (int n = 0; n < kFrameLength / 2; ++n) {
    re[n] = frame[2 * n];
    im[n] = frame[2 * n + 1];
  }
  fftHalf(re.data(), im.data(), t);
  // X[k] = E[k] + W^k·O[k], with E and O the spectra of the even and odd samples, taken from
  // Z[k] and the conjugate of Z[256 - k].
  power[0] = (re[0] + im[0]) * (re[0] + im[0]);
  for (int k = 1; k < kBins; ++k) {
    const float zr = re[k], zi = im[k], cr = re[kHalfFft - k], ci = -im[kHalfFft - k];
    const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
    const float orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);
    const float xr = er + t.splitRe[k] * orr - t.splitIm[k] * oi;
    const float xi = ei + t.splitRe[k] * oi + t.splitIm[k] * orr;
    power[k] = xr * xr + xi * xi;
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
  alignas(32) std::array<float, kFrameLength> frame;
  std::array<float, kBins> power;
  std::array<float, kMelBands> logMel;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::int16_t* s = samples + f * kFrameHop;
    // Pre-emphasis lifts the formants; the first frame has no sample before it.
    const float before = f == 0 ? float(s[0]) : float(s[-1]);
    frame[0] = (float(s[0]) - 0.97f * before) * t.window[0] / 32768.0f;
    for (int i = 1; i < kFrameLength; ++i) frame[i] = (float(s[i]) - 0.97f * float(s[i - 1])) * t.window[i] / 32768.0f;
    std::int64_t e = 0;  // exact, as the sum of squares of 400 samples fits with room to spare
    for (int i = 0; i < kFrameLength; ++i) e += std::int32_t(s[i]) * s[i];
    powerSpectrum(frame.data(), power, t);
    for (int b = 0; b < kMelBands; ++b) {
      float m = 0;
      for (auto [k, w] : t.mel[b]) m += w * power[k];
      logMel[b] = std::log(m + 1e-8f);
    }
    // Band by band over all cepstra at once: each sum still runs over the bands in order.
    std::array<float, kCepstra> v{};
    for (int b = 0; b < kMelBands; ++b)
      for (int c = 0; c < kCepstra; ++c) v[c] += t.dct[b][c] * logMel[b];
    cep[f] = v;
    energy[f] = float(10 * std::log10(double(e) / kFrameLength + 1.0));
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
  // In double: a model's tiny scale makes values no float holds before they are normalised.
  std::vector<double> z(kStatDim);
  for (int i = 0; i < kStatDim; ++i) z[i] = (double(stats[i]) - mean[i]) / scale[i];
  std::vector<double> raw(dim);
  double norm = 0;
  for (int r = 0; r < dim; ++r) {
    double v = 0;
    for (int i = 0; i < kStatDim; ++i) v += double(projection[std::size_t(r) * kStatDim + i]) * z[i];
    raw[r] = v;
    norm += v * v;
  }
  norm = std::sqrt(norm);
  if (!std::isfinite(norm)) return {};  // no embedding rather than one of infinities
  std::vector<float> out(dim);
  for (int r = 0; r < dim; ++r) out[r] = float(norm > 0 ? raw[r] / norm : raw[r]);
  return out;
}

std::string SpeakerModel::serialize() const {
  std::string out(kMagic, sizeof kMagic);
  for (std::uint32_t v :
       {std::uint32_t(kSampleRate), std::uint32_t(kFrameLength), std::uint32_t(kFrameHop), std::uint32_t(kMelBands),
        std::uint32_t(kCepstra), std::uint32_t(kStatDim), std::uint32_t(dim)})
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
  for (float v : m.mean)
    if (!std::isfinite(v)) throw ModelError("The voice-matching model is damaged.");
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
