// A delay line, as an author might write one: the Output is the Input 32 samples late, and so
// is its status, reported when the change arrives for the clock at which it reaches the Output.
// Its line is made when it opens, as one sized by the sample rate would be.
//   LEAKS_ON_REOPEN  makes a new line when opened again, without freeing the old one
#include "semodule_base.h"

namespace {
constexpr uint32_t kLatency = 32;
}

class DelayModule : public SEModule_base {
 public:
  explicit DelayModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&DelayModule::ProcessBlock);
  }

  bool GetModuleProperties(ModuleProperties* props) override {
    props->name = "Zoo delay";
    props->id = "Zoo delay";
    props->about = "Zoo delay\nThe Input, 32 samples late";
    return true;
  }

  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index < 0 || index > 1) return false;
    props->variable = index == 0 ? &m_input : &m_output;
    props->direction = index == 0 ? DIR_IN : DIR_OUT;
    props->datatype = DT_AUDIO;
    props->name = index == 0 ? "Input" : "Output";
    return true;
  }

  ~DelayModule() override { delete[] m_line; }

  void Open() override {
    SEModule_base::Open();
#if !defined(LEAKS_ON_REOPEN)
    delete[] m_line;
#endif
    m_line = new float[kLatency]();
    m_at = 0;
  }

  void OnPinStatusChange(SEPin* pin) override {
    GetPin(1)->TransmitStatus(SampleClock() + kLatency, pin->Status());
  }

  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      const float in = m_input[i];
      m_output[i] = m_line[m_at];
      m_line[m_at] = in;
      m_at = (m_at + 1) % kLatency;
    }
  }

 private:
  float* m_input = nullptr;
  float* m_output = nullptr;
  float* m_line = nullptr;
  uint32_t m_at = 0;
};

SE_DEFINE_MODULE_MAIN(DelayModule)
