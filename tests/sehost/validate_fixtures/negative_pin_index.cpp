// Bounds its pin index above only, and takes every index but 0 for its Output: asked for pin -1,
// it describes the Output again.
#include "pass_through_module.h"

class NegativePinIndexModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index > 1) return false;
    return PassThroughModule::GetPinProperties(index == 0 ? 0 : 1, props);
  }
};

SE_DEFINE_MODULE_MAIN(NegativePinIndexModule)
