// The ends of a streaming render: where an audio pin's samples come from and where a pin's
// samples and the module's reports go, block by block, so that no render holds more than a
// block of any pin.
#ifndef SE_HOST_SAMPLE_STREAM_H
#define SE_HOST_SAMPLE_STREAM_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pin_report.h"

namespace se_host {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Writes the next `frames` samples to `samples`: silence once the source has run out.
  // Answers false with the reason in `error` when reading fails.
  virtual bool Read(float* samples, uint32_t frames, std::string* error) = 0;
};

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // Takes the next `frames` samples; answers false with the reason in `error`.
  virtual bool Write(const float* samples, uint32_t frames, std::string* error) = 0;
};

class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // Takes one report as the module made it; answers false with the reason in `error`.
  virtual bool Take(const PinReport& report, std::string* error) = 0;
};

// Samples held in memory, read from the start; silence past their end.
class SampleVectorSource : public SampleSource {
 public:
  explicit SampleVectorSource(std::vector<float> samples) : m_samples(std::move(samples)) {}
  bool Read(float* samples, uint32_t frames, std::string*) override {
    const std::size_t left = m_samples.size() - std::min(m_read, m_samples.size());
    const std::size_t copied = std::min<std::size_t>(frames, left);
    // As bytes: a float copied through the x87 FPU would lose signaling NaNs.
    if (copied > 0) std::memcpy(samples, m_samples.data() + m_read, copied * sizeof(float));
    std::fill(samples + copied, samples + frames, 0.0f);
    m_read += copied;
    return true;
  }

 private:
  std::vector<float> m_samples;
  std::size_t m_read = 0;
};

// Every sample written, kept in memory.
class SampleVectorSink : public SampleSink {
 public:
  bool Write(const float* samples, uint32_t frames, std::string*) override {
    const std::size_t at = this->samples.size();
    this->samples.resize(at + frames);
    if (frames > 0) std::memcpy(this->samples.data() + at, samples, frames * sizeof(float));
    return true;
  }
  std::vector<float> samples;
};

// Every report, kept in memory in the order made.
class ReportList : public ReportSink {
 public:
  bool Take(const PinReport& report, std::string*) override {
    reports.push_back(report);
    return true;
  }
  std::vector<PinReport> reports;
};

}  // namespace se_host

#endif  // SE_HOST_SAMPLE_STREAM_H
