// Waits forever for a second sample when a block is a single sample long.
#include "pass_through_module.h"

class SingleSampleHangModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    volatile int32_t have = sampleFrames;
    while (have < 2) {
    }
    PassThroughModule::ProcessBlock(buffer_offset, sampleFrames);
  }
};

SE_DEFINE_MODULE_MAIN(SingleSampleHangModule)
