// A mixer, as an author might write one: a value pin of every datatype (Level as a float's
// pattern, Mode, Channel and Curve as plain numbers the host may keep, Invert), then Input, the
// last pin, which repeats for every further host pin. Output is the sum of every Input, times
// Level, negated by Invert; it streams when any Input streams.
//   REPEATS_NOT_LAST  PF_REPEATS on Level too, where it does nothing
//   SHARED_VARIABLE   Mode's variable copied from Level's line: both pins write one member
#include <cstring>

#include "semodule_base.h"

namespace {
enum Pin : int32_t { kOutput, kLevel, kMode, kKept, kChannel, kCurve, kInvert, kInput };
}

class MixerModule : public SEModule_base {
 public:
  explicit MixerModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&MixerModule::ProcessBlock);
  }

  bool GetModuleProperties(ModuleProperties* props) override {
    props->name = "Zoo mixer";
    props->id = "Zoo mixer";
    props->about = "Zoo mixer\nThe sum of every input";
    return true;
  }

  bool GetPinProperties(int32_t index, PinProperties* props) override {
    static const char* const kNames[] = {"Output",  "Level", "Mode",   "Kept",
                                         "Channel", "Curve", "Invert", "Input"};
    static const int32_t kTypes[] = {DT_AUDIO, DT_WORD32, DT_INT16, DT_HOST_KEPT,
                                     DT_CODE2, DT_CODE3,  DT_BOOL,  DT_AUDIO};
#if defined(SHARED_VARIABLE)
    void* const kVariables[] = {&m_output,  &m_level, &m_level,  nullptr,
                                &m_channel, &m_curve, &m_invert, &m_input};
#else
    void* const kVariables[] = {&m_output,  &m_level, &m_mode,   nullptr,
                                &m_channel, &m_curve, &m_invert, &m_input};
#endif
    if (index < kOutput || index > kInput) return false;
    props->variable = kVariables[index];
    props->direction = index == kOutput ? DIR_OUT : DIR_IN;
    props->datatype = kTypes[index];
    props->name = kNames[index];
    if (index == kInput) props->flags = PF_REPEATS;
#if defined(REPEATS_NOT_LAST)
    if (index == kLevel) props->flags = PF_REPEATS;
#endif
    return true;
  }

  void OnPinStatusChange(SEPin*) override {
    int32_t status = PS_STATIC;
    for (int32_t pin = kInput; pin < PinCount(); ++pin) {
      if (GetPin(pin)->Status() > status) status = GetPin(pin)->Status();
    }
    GetPin(kOutput)->TransmitStatus(SampleClock(), status);
  }

  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
    float level;
    std::memcpy(&level, &m_level, sizeof level);
    if (!(level == level)) level = 0.0f;
    if (m_invert) level = -level;
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      float sum = m_input[i];
      for (int32_t pin = kInput + 1; pin < PinCount(); ++pin) {
        sum += (*static_cast<float* const*>(GetPin(pin)->Variable()))[i];
      }
      m_output[i] = sum * level;
    }
  }

 private:
  float* m_output = nullptr;
  int32_t m_level = 0x3f800000;         // 1.0f
  [[maybe_unused]] int16_t m_mode = 0;  // the host writes it through its pin; the mix ignores it
  int32_t m_channel = 0;
  int32_t m_curve = 0;
  bool m_invert = false;
  float* m_input = nullptr;
};

SE_DEFINE_MODULE_MAIN(MixerModule)
