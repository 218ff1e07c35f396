// Signal-to-noise ratio of a decoded movie against its source, both raw interleaved
// 32-bit floats at the same rate: the lag (up to 4000 samples) at which a second from the
// middle correlates best is taken out, then SNR = 10 log10(sum source^2 / sum error^2).
//
//   audio_snr SOURCE.f32 DECODED.f32 CHANNELS
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<float> readFloats(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = *reinterpret_cast<const float*>(bytes.data() + i * sizeof(float));
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: audio_snr SOURCE.f32 DECODED.f32 CHANNELS\n");
    return 2;
  }
  const std::vector<float> source = readFloats(argv[1]);
  const std::vector<float> decoded = readFloats(argv[2]);
  const std::size_t channels = static_cast<std::size_t>(std::atoi(argv[3]));
  const std::size_t window = 44100 * channels;
  const std::size_t from = source.size() / 2;
  if (channels == 0 || from + window + 4000 * channels > decoded.size() || from + window > source.size()) {
    std::fprintf(stderr, "audio_snr: too little audio\n");
    return 1;
  }
  std::size_t bestLag = 0;
  double best = -2;
  for (std::size_t lag = 0; lag < 4000; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = from; i < from + window; ++i) {
      const double a = source[i], b = decoded[i + lag * channels];
      ab += a * b;
      aa += a * a;
      bb += b * b;
    }
    const double c = ab / std::sqrt(aa * bb + 1e-30);
    if (c > best) {
      best = c;
      bestLag = lag;
    }
  }
  double signal = 0, noise = 0;
  const std::size_t offset = bestLag * channels;
  for (std::size_t i = 0; i < source.size() && i + offset < decoded.size(); ++i) {
    const double e = double{source[i]} - decoded[i + offset];
    signal += double{source[i]} * source[i];
    noise += e * e;
  }
  std::printf("%.2f %zu\n", 10 * std::log10(signal / (noise + 1e-30)), bestLag);
  return 0;
}
