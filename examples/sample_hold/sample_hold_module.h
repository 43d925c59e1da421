// A sample-and-hold: every Period milliseconds it takes the Input's sample and holds it on the
// Output until the next one. Each capture is a delayed call, run at the exact sample it falls
// due, whatever the host's block size.
//
// The Output's status changes only with the Input's, at the same clock: it streams while the
// Input streams; when the Input stops, the Output takes the Input's sample at once (a held
// constant is the same whenever it is taken) and holds it, one change.
//
// A host's events stamped with a capture's clock may be handled before or after the capture,
// depending on where the host cuts its blocks. So that the output does not depend on that, a
// new Period stamped with the clock of a capture that has already run schedules the next
// capture anew.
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
  // A clock from the host moves a capture it has passed up to it, as it does the event.
  void Resume() override;
  // Reports the Output's status when the Input's changes; a new Period may schedule the next
  // capture anew.
  void OnPinStatusChange(SEPin* pin) override;

  // Writes the held sample to positions buffer_offset .. buffer_offset + sampleFrames - 1.
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames);
  // Takes the Input's sample at the current clock and schedules the next capture.
  void Capture();

 private:
  uint32_t PeriodInSamples();
  void ScheduleNextCapture();
  void TakeInputSample();

  float* m_input = nullptr;
  float* m_output = nullptr;
  // A DT_WORD32 pin: the host writes the float's 32-bit pattern into this variable.
  float m_period_ms = 10.0f;
  float m_held = 0.0f;

  // The one capture that counts; a call scheduled for another clock has been replaced.
  uint32_t m_next_capture = 0;
  uint32_t m_last_capture = 0;
  bool m_capturing = false;
  bool m_captured = false;
};

#endif  // SAMPLE_HOLD_MODULE_H
