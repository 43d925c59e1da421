// A well-behaved module for the validate fixtures: one audio input copied to one audio output,
// the Input's status passed on to the Output. Each fixture derives from it and breaks one rule.
#ifndef SE_TESTS_VALIDATE_FIXTURES_PASS_THROUGH_MODULE_H
#define SE_TESTS_VALIDATE_FIXTURES_PASS_THROUGH_MODULE_H

#include <cstdint>

#include "semodule_base.h"

class PassThroughModule : public SEModule_base {
 public:
  explicit PassThroughModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&PassThroughModule::ProcessBlock);
  }

  bool GetModuleProperties(ModuleProperties* props) override {
    props->name = "Validate fixture";
    props->id = "Validate fixture";
    props->about = "Validate fixture\nA module with one deliberate fault";
    return true;
  }

  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index < 0 || index > 1) return false;
    props->variable = index == 0 ? &m_input : &m_output;
    props->direction = index == 0 ? DIR_IN : DIR_OUT;
    props->datatype = DT_AUDIO;
    props->name = index == 0 ? "Input" : "Output";
    if (index == 0) props->default_value = "0";
    return true;
  }

  void OnPinStatusChange(SEPin*) override {
    GetPin(1)->TransmitStatus(SampleClock(), GetPin(0)->Status());
  }

  virtual void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      m_output[i] = m_input[i];
    }
  }

 protected:
  float* m_input = nullptr;
  float* m_output = nullptr;
};

#endif  // SE_TESTS_VALIDATE_FIXTURES_PASS_THROUGH_MODULE_H
