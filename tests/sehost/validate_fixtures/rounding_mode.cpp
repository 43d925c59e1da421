// Sets rounding toward zero for its conversions when opened and never restores the host's.
#include <cfenv>

#include "pass_through_module.h"

class RoundingModeModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void Open() override {
    PassThroughModule::Open();
    std::fesetround(FE_TOWARDZERO);
  }
};

SE_DEFINE_MODULE_MAIN(RoundingModeModule)
