// Takes 400 ms to name itself.
#include <chrono>
#include <thread>

#include "pass_through_module.h"

// Sleeps on the calling thread before the base class fills the record, so each GetModuleProperties
// call blocks its caller at least that long.
class SlowDescribeModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  bool GetModuleProperties(ModuleProperties* props) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return PassThroughModule::GetModuleProperties(props);
  }
};

SE_DEFINE_MODULE_MAIN(SlowDescribeModule)
