// Keeps a block counter in a reserved word of its descriptor.
#include "pass_through_module.h"

class DescriptorWrittenModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    PassThroughModule::ProcessBlock(buffer_offset, sampleFrames);
    ++Descriptor()->reserved_c[3];
  }
};

SE_DEFINE_MODULE_MAIN(DescriptorWrittenModule)
