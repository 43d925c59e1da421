// A generated signal as a render's source: its samples made as they are read.
#ifndef SE_HOST_SIGNAL_SOURCE_H
#define SE_HOST_SIGNAL_SOURCE_H

#include <cstdint>
#include <string>

#include "sample_stream.h"
#include "signal_generator.h"

namespace se_host {

class SignalSource : public SampleSource {
 public:
  // Noise draws from `seed`.
  SignalSource(const SignalDescription& wave, double rate, uint64_t seed)
      : m_stream(wave, rate, seed) {}
  bool Read(float* samples, uint32_t frames, std::string*) override {
    m_stream.Fill(samples, frames);
    return true;
  }

 private:
  SignalStream m_stream;
};

}  // namespace se_host

#endif  // SE_HOST_SIGNAL_SOURCE_H
