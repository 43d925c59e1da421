// Audio files for the render tests, read and written with libsndfile directly, so that what
// sehost wrote is checked by other code than its own.
#ifndef SE_TESTS_SEHOST_AUDIO_FILE_SUPPORT_H
#define SE_TESTS_SEHOST_AUDIO_FILE_SUPPORT_H

#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace se_test {

struct WavContents {
  bool ok = false;
  SF_INFO info{};
  std::vector<float> samples;  // interleaved
};

inline WavContents ReadWav(const std::string& path) {
  WavContents contents;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &contents.info);
  if (!file) return contents;
  contents.samples.resize(static_cast<std::size_t>(contents.info.frames * contents.info.channels));
  const sf_count_t got = sf_readf_float(file, contents.samples.data(), contents.info.frames);
  sf_close(file);
  contents.ok = got == contents.info.frames;
  return contents;
}

// Writes interleaved float samples; answers false when libsndfile refuses.
inline bool WriteWav(const std::string& path, const std::vector<float>& samples, int rate,
                     int channels = 1, int subtype = SF_FORMAT_FLOAT) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subtype;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
  const bool written = sf_writef_float(file, samples.data(), frames) == frames;
  return sf_close(file) == 0 && written;
}

inline std::vector<uint32_t> Bits(const std::vector<float>& samples) {
  std::vector<uint32_t> bits(samples.size());
  if (!bits.empty()) std::memcpy(bits.data(), samples.data(), bits.size() * sizeof(float));
  return bits;
}

inline float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace se_test

#endif  // SE_TESTS_SEHOST_AUDIO_FILE_SUPPORT_H
