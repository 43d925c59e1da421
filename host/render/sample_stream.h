// The ends of a streaming render: where an audio pin's samples come from and where a pin's
// samples and the module's reports go, block by block, so that no render holds more than a
// block of any pin.
#ifndef SE_HOST_SAMPLE_STREAM_H
#define SE_HOST_SAMPLE_STREAM_H

#include <cstdint>
#include <string>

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

}  // namespace se_host

#endif  // SE_HOST_SAMPLE_STREAM_H
