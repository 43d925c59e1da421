// An LFO, as an author might write one: no audio input, a Rate value pin in tenths of a hertz,
// and an Output that streams from the start and says so while it opens.
#include <cmath>

#include "semodule_base.h"

class LfoModule : public SEModule_base {
 public:
  explicit LfoModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&LfoModule::ProcessBlock);
  }

  bool GetModuleProperties(ModuleProperties* props) override {
    props->name = "Zoo LFO";
    props->id = "Zoo LFO";
    props->about = "Zoo LFO\nA sine at a rate set by a value pin";
    return true;
  }

  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index < 0 || index > 1) return false;
    if (index == 0) {
      props->variable = &m_rate;
      props->direction = DIR_IN;
      props->datatype = DT_INT16;
      props->name = "Rate";
      props->default_value = "10";
    } else {
      props->variable = &m_output;
      props->direction = DIR_OUT;
      props->datatype = DT_AUDIO;
      props->name = "Output";
    }
    return true;
  }

  void Open() override {
    SEModule_base::Open();
    GetPin(1)->TransmitStatus(SampleClock(), PS_STREAMING);
  }

  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
    const double step = 2.0 * 3.141592653589793 * (m_rate / 10.0) / 44100.0;
    for (int32_t i = 0; i < sampleFrames; ++i) {
      const uint32_t clock = SampleClock() + static_cast<uint32_t>(i);
      m_output[buffer_offset + i] = static_cast<float>(std::sin(step * (clock % 441000u)));
    }
  }

 private:
  int16_t m_rate = 10;
  float* m_output = nullptr;
};

SE_DEFINE_MODULE_MAIN(LfoModule)
