// A sample-and-hold: every Period milliseconds it takes the Input's sample and holds it on the
// Output until the next one. Each capture is a delayed call, run at the exact sample it falls
// due, whatever the host's block size.
#ifndef SAMPLE_HOLD_MODULE_H
#define SAMPLE_HOLD_MODULE_H

#include <cstdint>

#include "semodule_base.h"

class SampleHoldModule : public SEModule_base {
 public:
  explicit SampleHoldModule(HostCallback host_callback);

  bool GetModuleProperties(ModuleProperties* props) override;
  bool GetPinProperties(int32_t index, PinProperties* props) override;
  // Builds the pins, then schedules the first capture at the module's first sample.
  void Open() override;
  // Reports the Output's status when the Input's changes.
  void OnPinStatusChange(SEPin* pin) override;

  // Writes the held sample to positions buffer_offset .. buffer_offset + sampleFrames - 1.
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames);
  // Takes the Input's sample at the current clock and schedules the next capture.
  void Capture();

 private:
  uint32_t PeriodInSamples();

  float* m_input = nullptr;
  float* m_output = nullptr;
  // A DT_WORD32 pin: the host writes the float's 32-bit pattern into this variable.
  float m_period_ms = 10.0f;
  float m_held = 0.0f;
  bool m_capturing = false;
  // The Input stopped streaming: the Output changes once more, at the next capture.
  bool m_settle_at_capture = false;
};

#endif  // SAMPLE_HOLD_MODULE_H
