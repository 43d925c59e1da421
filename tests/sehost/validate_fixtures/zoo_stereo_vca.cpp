// A stereo VCA, as an author might write one: two audio inputs scaled by a Gain value pin (a
// float's 32-bit pattern) unless Mute is on, each output's status its input's.
#include <cstring>

#include "semodule_base.h"

class StereoVcaModule : public SEModule_base {
 public:
  explicit StereoVcaModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&StereoVcaModule::ProcessBlock);
  }

  bool GetModuleProperties(ModuleProperties* props) override {
    props->name = "Zoo stereo VCA";
    props->id = "Zoo stereo VCA";
    props->about = "Zoo stereo VCA\nTwo inputs times a gain";
    return true;
  }

  bool GetPinProperties(int32_t index, PinProperties* props) override {
    static const char* const kNames[] = {"In L", "In R", "Gain", "Mute", "Out L", "Out R"};
    void* const kVariables[] = {&m_in_l, &m_in_r, &m_gain, &m_mute, &m_out_l, &m_out_r};
    if (index < 0 || index > 5) return false;
    props->variable = kVariables[index];
    props->direction = index < 4 ? DIR_IN : DIR_OUT;
    props->datatype = index == 2 ? DT_WORD32 : index == 3 ? DT_BOOL : DT_AUDIO;
    props->name = kNames[index];
    if (index == 2) props->default_value = "1";
    return true;
  }

  // A new Gain or Mute changes an output whose input holds still, so each change reports
  // both outputs: from here each holds or streams as its input does.
  void OnPinStatusChange(SEPin*) override {
    GetPin(4)->TransmitStatus(SampleClock(), GetPin(0)->Status());
    GetPin(5)->TransmitStatus(SampleClock(), GetPin(1)->Status());
  }

  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
    float gain;
    std::memcpy(&gain, &m_gain, sizeof gain);
    if (m_mute || !(gain == gain)) gain = 0.0f;
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      const float left = m_in_l[i], right = m_in_r[i];
      m_out_l[i] = left * gain;
      m_out_r[i] = right * gain;
    }
  }

 private:
  float* m_in_l = nullptr;
  float* m_in_r = nullptr;
  int32_t m_gain = 0x3f800000;  // 1.0f
  bool m_mute = false;
  float* m_out_l = nullptr;
  float* m_out_r = nullptr;
};

SE_DEFINE_MODULE_MAIN(StereoVcaModule)
