// When its input starts streaming, schedules a delayed call one sample behind the clock: a misuse
// the diagnostic checks stop at, and that builds without them survive (the call runs at once).
#include <cstdint>

#include "semodule_base.h"

class MisuseModule : public SEModule_base {
 public:
  explicit MisuseModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&MisuseModule::ProcessBlock);
  }
  bool GetModuleProperties(ModuleProperties* props) override {
    props->name = props->id = "Misuse";
    props->about = "Schedules a delayed call behind the clock";
    return true;
  }
  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index != 0) return false;
    props->variable = &m_input;
    props->direction = DIR_IN;
    props->datatype = DT_AUDIO;
    props->name = "Input";
    return true;
  }
  void OnPinStatusChange(SEPin* pin) override {
    if (pin->Status() == PS_STREAMING) AddDelayedCall(SampleClock() - 1, &MisuseModule::Nothing);
  }
  void ProcessBlock(int32_t, int32_t) {}
  void Nothing() {}

 private:
  float* m_input = nullptr;
};

SE_DEFINE_MODULE_MAIN(MisuseModule)
