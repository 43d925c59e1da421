// A ten-input mixer written input by input, as an author might: the first input is copied to
// the output and each further one added to it. It gives the same in place on In 1's buffer
// only, the input farthest from Output by index, which a host may choose.
//   CLEARS_FIRST  the output cleared before the first input is added: in place on any input's
//                 buffer that input is lost
#include "semodule_base.h"

namespace {
constexpr int32_t kInputs = 10;
constexpr int32_t kOutput = kInputs;
}  // namespace

class WideMixerModule : public SEModule_base {
 public:
  explicit WideMixerModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&WideMixerModule::ProcessBlock);
  }

  bool GetModuleProperties(ModuleProperties* props) override {
    props->name = "Zoo wide mixer";
    props->id = "Zoo wide mixer";
    props->about = "Zoo wide mixer\nThe sum of ten inputs";
    return true;
  }

  bool GetPinProperties(int32_t index, PinProperties* props) override {
    static const char* const kNames[] = {"In 1", "In 2", "In 3", "In 4",  "In 5",  "In 6",
                                         "In 7", "In 8", "In 9", "In 10", "Output"};
    if (index < 0 || index > kOutput) return false;
    props->variable = index == kOutput ? &m_output : &m_inputs[index];
    props->direction = index == kOutput ? DIR_OUT : DIR_IN;
    props->datatype = DT_AUDIO;
    props->name = kNames[index];
    return true;
  }

  void OnPinStatusChange(SEPin*) override {
    int32_t status = PS_STATIC;
    for (int32_t pin = 0; pin < kInputs; ++pin) {
      if (GetPin(pin)->Status() > status) status = GetPin(pin)->Status();
    }
    GetPin(kOutput)->TransmitStatus(SampleClock(), status);
  }

  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
    float* const out = m_output + buffer_offset;
#if defined(CLEARS_FIRST)
    for (int32_t i = 0; i < sampleFrames; ++i) out[i] = 0.0f;
    for (int32_t pin = 0; pin < kInputs; ++pin) {
#else
    for (int32_t i = 0; i < sampleFrames; ++i) out[i] = m_inputs[0][buffer_offset + i];
    for (int32_t pin = 1; pin < kInputs; ++pin) {
#endif
      const float* const in = m_inputs[pin] + buffer_offset;
      for (int32_t i = 0; i < sampleFrames; ++i) out[i] += in[i];
    }
  }

 private:
  float* m_inputs[kInputs] = {};
  float* m_output = nullptr;
};

SE_DEFINE_MODULE_MAIN(WideMixerModule)
