// Builds the voice-matching model file from speech synthesised here: many espeak-ng voices at two
// pitches each read the same passage; each voice and pitch is one speaker. Usage:
//   make_voice_model <out-file>
#include "voice/speaker_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using core::voice::kStatDim;

namespace {

// Variant names that speak appends to "en+". Every entry adds one speaker per pitch: 39 voices at
// 2 pitches make 78.
const char* const kVoices[] = {"m1",   "m2",     "m4",     "m5",      "m6",      "m8",      "f1",   "f2",    "f4",
                               "adam", "alex",   "andy",   "annie",   "aunty",   "boris",   "david", "ed",    "edward",
                               "gustave", "iven", "john", "linda",  "max",     "michel",  "paul",  "pedro", "quincy",
                               "rob",  "robert", "steph",  "travis",  "victor",  "zac",     "klatt", "klatt2", "norbert",
                               "sandro", "shelby", "grandpa"};
const int kPitches[] = {38, 62};

// This text is placed between double quotes in a shell command, so it must hold no double quote,
// dollar sign, backtick or backslash.
const char* const kPassage =
    "When the sunlight strikes raindrops in the air, they act as a prism and form a rainbow. "
    "The rainbow is a division of white light into many beautiful colours. These take the shape of a long "
    "round arch, with its path high above, and its two ends apparently beyond the horizon. "
    "There is, according to legend, a boiling pot of gold at one end. People look, but no one ever finds it. "
    "My first job was in a small shop that repaired bicycles and sewing machines. "
    "We measured every part twice, wrote the numbers in a notebook, and checked them again on Friday. "
    "Could you pass me the yellow folder next to the window, please? Thank you very much. "
    "Seventy six thousand people watched the match, and the noise was louder than thunder.";

// Yields the 16 kHz mono 16-bit samples that utteranceStats expects. Error output is discarded, so
// a missing program shows up as an empty result, which main catches by counting segments.
std::vector<std::int16_t> speak(const std::string& voice, int pitch) {
  const std::string cmd = "espeak-ng -v en+" + voice + " -p " + std::to_string(pitch) + " -s 150 --stdout \"" + kPassage +
                          "\" 2>/dev/null | sox -q -t wav - -r 16000 -c 1 -b 16 -e signed -t raw - 2>/dev/null";
  std::vector<std::int16_t> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::int16_t buf[4096];
  std::size_t n;
  while ((n = fread(buf, 2, 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}

using Matrix = std::vector<std::vector<double>>;

// Eigen-decomposition of a symmetric matrix by cyclic Jacobi rotations: values, and vectors as columns.
void jacobi(Matrix a, std::vector<double>& values, Matrix& vectors) {
  const std::size_t n = a.size();
  vectors.assign(n, std::vector<double>(n, 0));
  for (std::size_t i = 0; i < n; ++i) vectors[i][i] = 1;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) off += a[p][q] * a[p][q];
    // The squared off-diagonal sum shrinks with the sweeps; near zero, the diagonal holds the
    // eigenvalues. The sweep limit bounds the work if this is not reached.
    if (off < 1e-22) break;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) {
        // Already zero for practical purposes, and dividing by it below could overflow.
        if (std::abs(a[p][q]) < 1e-300) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        // The smaller root keeps the rotation within 45 degrees while zeroing a[p][q]. With both
        // diagonal entries 2 and a[p][q] = 1, theta is 0, t is 1, and the diagonal becomes 1 and
        // 3.
        const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (std::size_t k = 0; k < n; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        // The rows are rotated after the columns and must read their results; together the two
        // passes keep the matrix symmetric.
        for (std::size_t k = 0; k < n; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        // Applying the same column rotation here keeps column i of vectors paired with values[i].
        for (std::size_t k = 0; k < n; ++k) {
          const double vkp = vectors[k][p], vkq = vectors[k][q];
          vectors[k][p] = c * vkp - s * vkq;
          vectors[k][q] = s * vkp + c * vkq;
        }
      }
  }
  values.resize(n);
  // The values come out unsorted, so a caller that needs an order must sort them.
  for (std::size_t i = 0; i < n; ++i) values[i] = a[i][i];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_voice_model <out-file>\n";
    return 2;
  }
  struct Speaker {
    std::vector<std::vector<float>> segments;
  };
  const std::size_t classes = std::size(kVoices) * std::size(kPitches);
  std::vector<Speaker> speakers(classes);
  // Hands each index to exactly one thread. A thread writes only to its own speakers entry and the
  // vector is never resized meanwhile, so no lock is needed.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < classes;) {
      // Pitch varies fastest: i = 5 gives voice 2 ("m4") and pitch index 1, which is 62.
      const auto audio = speak(kVoices[i / std::size(kPitches)], kPitches[i % std::size(kPitches)]);
      // Segments of 3 s every 1.5 s: the lengths a recognised turn has.
      constexpr std::size_t len = 3 * core::voice::kSampleRate, hop = len / 2;
      // An incomplete tail is dropped: 120000 samples give starts 0, 24000, 48000 and 72000.
      // Segments with too little speech come back empty and are skipped.
      for (std::size_t at = 0; at + len <= audio.size(); at += hop) {
        auto s = core::voice::utteranceStats(audio.data() + at, len);
        if (!s.empty()) speakers[i].segments.push_back(std::move(s));
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < 4; ++t) pool.emplace_back(work);
  // All segments must be in place before they are counted and averaged below.
  for (auto& t : pool) t.join();

  std::size_t total = 0;
  for (std::size_t i = 0; i < classes; ++i) {
    if (speakers[i].segments.size() < 3) {
      std::cerr << "make_voice_model: espeak-ng and sox gave too little speech for voice " << i << "\n";
      return 1;
    }
    total += speakers[i].segments.size();
  }
  const std::size_t D = kStatDim;
  core::voice::SpeakerModel model;
  model.mean.assign(D, 0);
  model.scale.assign(D, 0);
  // Averaged over segments, so a speaker with more of them weighs more.
  for (auto& sp : speakers)
    for (auto& s : sp.segments)
      for (std::size_t d = 0; d < D; ++d) model.mean[d] += s[d] / float(total);
  for (auto& sp : speakers)
    for (auto& s : sp.segments)
      for (std::size_t d = 0; d < D; ++d) model.scale[d] += (s[d] - model.mean[d]) * (s[d] - model.mean[d]) / float(total);
  // The floor keeps a statistic that never varies from giving a zero scale, which parse rejects
  // and project would divide by.
  for (float& v : model.scale) v = std::sqrt(std::max(v, 1e-12f));

  // Within- and between-speaker scatter of the standardised statistics.
  Matrix sw(D, std::vector<double>(D, 0)), sb = sw;
  // Standardised values average zero over all segments, so the speaker mean m serves as its own
  // deviation in sb. There each speaker weighs the same, whereas sw weighs each segment the same.
  for (auto& sp : speakers) {
    std::vector<std::vector<double>> z;
    std::vector<double> m(D, 0);
    for (auto& s : sp.segments) {
      std::vector<double> v(D);
      for (std::size_t d = 0; d < D; ++d) v[d] = (s[d] - model.mean[d]) / model.scale[d];
      for (std::size_t d = 0; d < D; ++d) m[d] += v[d] / double(sp.segments.size());
      z.push_back(std::move(v));
    }
    for (auto& v : z)
      for (std::size_t i = 0; i < D; ++i)
        for (std::size_t j = 0; j < D; ++j) sw[i][j] += (v[i] - m[i]) * (v[j] - m[j]) / double(total);
    for (std::size_t i = 0; i < D; ++i)
      for (std::size_t j = 0; j < D; ++j) sb[i][j] += m[i] * m[j] / double(classes);
  }
  std::vector<double> lw;
  Matrix uw;
  jacobi(sw, lw, uw);
  const double avg = std::accumulate(lw.begin(), lw.end(), 0.0) / double(D);
  Matrix white(D, std::vector<double>(D));
  // Scales each eigenvector so that the within-speaker scatter becomes close to the identity.
  // Adding 1% of the mean eigenvalue limits directions with almost no spread: with avg 0.5 and
  // eigenvalue 0, the factor is 1 / sqrt(0.005), about 14.
  for (std::size_t i = 0; i < D; ++i)
    for (std::size_t j = 0; j < D; ++j) white[i][j] = uw[i][j] / std::sqrt(std::max(lw[j], 0.0) + 0.01 * avg);
  Matrix sbw(D, std::vector<double>(D, 0)), tmp = sbw;
  // Forms whiteᵀ·sb·white in two products. The result is symmetric, as jacobi requires.
  for (std::size_t i = 0; i < D; ++i)
    for (std::size_t j = 0; j < D; ++j)
      for (std::size_t k = 0; k < D; ++k) tmp[i][j] += sb[i][k] * white[k][j];
  for (std::size_t i = 0; i < D; ++i)
    for (std::size_t j = 0; j < D; ++j)
      for (std::size_t k = 0; k < D; ++k) sbw[i][j] += white[k][i] * tmp[k][j];
  std::vector<double> lb;
  Matrix ub;
  jacobi(sbw, lb, ub);
  std::vector<std::size_t> order(D);
  std::iota(order.begin(), order.end(), 0);
  // Largest between-speaker spread first, so the rows kept below are those that separate the
  // speakers best.
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return lb[a] > lb[b]; });

  // Must not exceed kStatDim, the length of order, nor the 256 that parse accepts.
  model.dim = 32;
  model.projection.assign(std::size_t(model.dim) * D, 0);
  // Each row joins the whitening and one discriminant direction, so project needs just one matrix
  // product after subtracting the mean and dividing by the scale.
  for (int r = 0; r < model.dim; ++r)
    for (std::size_t d = 0; d < D; ++d) {
      double v = 0;
      for (std::size_t k = 0; k < D; ++k) v += white[d][k] * ub[k][order[r]];
      model.projection[std::size_t(r) * D + d] = float(v);
    }
  // Written beside the target and renamed once complete, so a failed write leaves an existing
  // model untouched. The inner scope closes the stream before the rename.
  const std::string tmpPath = std::string(argv[1]) + ".tmp";
  {
    std::ofstream out(tmpPath, std::ios::binary | std::ios::trunc);
    out << model.serialize();
    if (!out.flush()) {
      std::cerr << "make_voice_model: cannot write " << tmpPath << "\n";
      return 1;
    }
  }
  if (std::rename(tmpPath.c_str(), argv[1]) != 0) return 1;
  std::cout << "voice model: " << classes << " speakers, " << total << " segments, " << model.dim << " dimensions\n";
  return 0;
}
