// Works at a control rate of 16 samples and stamps its reports at the start of that period.
#include "pass_through_module.h"

class ControlRateEventsModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void OnPinStatusChange(SEPin*) override {
    GetPin(1)->TransmitStatus(SampleClock() & ~15u, GetPin(0)->Status());
  }
};

SE_DEFINE_MODULE_MAIN(ControlRateEventsModule)
