// Generated input signals, described by a short text:
//
//   silence                  zeros
//   const:V                  every sample V (nan and inf included; a finite V must fit a float)
//   sine:FREQ[:AMP]          AMP * sin(2 pi FREQ n / rate), FREQ in Hz, AMP 1 unless given
//   noise[:AMP]              seeded white noise, uniform in [-AMP, AMP), AMP 1 unless given
//   gate:ON,OFF[,ON,OFF...][:V]
//                            runs of ON samples of V (1 unless given) and OFF samples of 0,
//                            repeated from the first run
//
// Every sample depends only on its index, the rate and the seed, never on a block split.
#ifndef SE_HOST_SIGNAL_GENERATOR_H
#define SE_HOST_SIGNAL_GENERATOR_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "seeded_random.h"

namespace se_host {

struct SignalDescription {
  enum class Kind { kSilence, kConstant, kSine, kNoise, kGate };
  Kind kind = Kind::kSilence;
  double value = 0.0;          // constant value, sine or noise amplitude, gate level
  double frequency = 0.0;      // sine, in Hz
  std::vector<uint32_t> runs;  // gate: ON, OFF, ON, OFF, ... lengths in samples
};

// The grammar above, for --help and error messages.
extern const char kSignalHelp[];

// Parses `text` (without the "gen:" prefix). Answers false with the reason in `error`.
bool ParseSignalDescription(std::string_view text, SignalDescription* wave, std::string* error);

// The samples of a signal in order, any number at a time: the same whatever the blocks.
class SignalStream {
 public:
  // Noise draws from `seed`.
  SignalStream(const SignalDescription& wave, double sample_rate, uint64_t seed);
  // Writes the next `frames` samples.
  void Fill(float* samples, std::size_t frames);

 private:
  SignalDescription m_wave;
  double m_sample_rate;
  SeededRandom m_random;
  uint64_t m_index = 0;     // of the next sample
  std::size_t m_run = 0;    // gate: the run the next sample lies in
  uint32_t m_into_run = 0;  // and how far into it
};

// `frames` samples of the signal at `sample_rate`; noise draws from `seed`.
std::vector<float> GenerateSignal(const SignalDescription& wave, std::size_t frames,
                                  double sample_rate, uint64_t seed);

// Whether every sample is the same: a host tells the module such an input is static.
bool IsConstantSignal(const SignalDescription& wave);

}  // namespace se_host

#endif  // SE_HOST_SIGNAL_GENERATOR_H
