// Zintar Tovrin: a two-input audio gate. Where Input1 is zero the Output is zero, elsewhere it
// carries Input2's sample.
#ifndef MODULES_TOVRIN_TOVRIN_MODULE_H
#define MODULES_TOVRIN_TOVRIN_MODULE_H

#include <cstdint>

#include "semodule_base.h"

class TovrinModule : public SEModule_base {
 public:
  explicit TovrinModule(HostCallback host_callback);
  ~TovrinModule() override;

  // Derives the Output's status from both inputs, whichever pin changed, and reports it.
  void OnPinStatusChange(SEPin* pin) override;
  bool GetModuleProperties(ModuleProperties* props) override;
  bool GetPinProperties(int32_t index, PinProperties* props) override;

  // The gate over positions buffer_offset .. buffer_offset + sampleFrames - 1. Not virtual:
  // the framework reaches it through the installed member pointer, one load fewer a block.
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames);

 private:
  // Current buffers, written by the host through the pins' `variable` addresses.
  float* m_input1 = nullptr;
  float* m_input2 = nullptr;
  float* m_output = nullptr;
};

#endif  // MODULES_TOVRIN_TOVRIN_MODULE_H
