// Breaks nothing, and repeats a pin: Output is the sum of Input and of every further host pin,
// which repeats Input and reaches its buffer through the host. Streams if any input streams.
#include "semodule_base.h"

class RepeatingMixerModule : public SEModule_base {
 public:
  explicit RepeatingMixerModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&RepeatingMixerModule::ProcessBlock);
  }

  bool GetModuleProperties(ModuleProperties* props) override {
    props->name = "Repeating mixer";
    props->id = "Repeating mixer";
    props->about = "Repeating mixer\nOutput is the sum of every input";
    return true;
  }

  // The Output comes first, so that the last pin, an input, may repeat.
  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index < 0 || index > 1) return false;
    props->variable = index == 0 ? static_cast<void*>(&m_output) : static_cast<void*>(&m_input);
    props->direction = index == 0 ? DIR_OUT : DIR_IN;
    props->datatype = DT_AUDIO;
    props->name = index == 0 ? "Output" : "Input";
    if (index == 1) props->flags = PF_REPEATS;
    return true;
  }

  void OnPinStatusChange(SEPin*) override {
    int32_t status = PS_STATIC;
    for (int32_t pin = 1; pin < PinCount(); ++pin) {
      if (GetPin(pin)->Status() > status) status = GetPin(pin)->Status();
    }
    GetPin(0)->TransmitStatus(SampleClock(), status);
  }

  virtual void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) m_output[i] = m_input[i];
    for (int32_t pin = 2; pin < PinCount(); ++pin) {
      const float* more = *static_cast<float* const*>(GetPin(pin)->Variable());
      for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) m_output[i] += more[i];
    }
  }

 private:
  float* m_output = nullptr;
  float* m_input = nullptr;
};

SE_DEFINE_MODULE_MAIN(RepeatingMixerModule)
