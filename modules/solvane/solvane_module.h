// Zintar Solvane: one audio input, one audio output. Its block routine leaves the Output buffer
// as the host supplied it; its Output reports the Input's status, except that a non-streaming
// Input whose current sample is zero makes the Output report a single change.
#ifndef MODULES_SOLVANE_SOLVANE_MODULE_H
#define MODULES_SOLVANE_SOLVANE_MODULE_H

#include <cstdint>

#include "semodule_base.h"

class SolvaneModule : public SEModule_base {
 public:
  explicit SolvaneModule(HostCallback host_callback);
  ~SolvaneModule() override;

  // Derives the Output's status from the Input, whichever pin changed, and reports it.
  void OnPinStatusChange(SEPin* pin) override;
  bool GetModuleProperties(ModuleProperties* props) override;
  bool GetPinProperties(int32_t index, PinProperties* props) override;

  // Touches no sample, variable or host: the Output keeps what the host put there.
  virtual void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames);

 private:
  // Current buffers, written by the host through the pins' `variable` addresses.
  float* m_input = nullptr;
  float* m_output = nullptr;
};

#endif  // MODULES_SOLVANE_SOLVANE_MODULE_H
