// Clears one sample past the end of every block.
#include "pass_through_module.h"

class WritesPastBlockModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    PassThroughModule::ProcessBlock(buffer_offset, sampleFrames);
    m_output[buffer_offset + sampleFrames] = 0.0f;
  }
};

SE_DEFINE_MODULE_MAIN(WritesPastBlockModule)
