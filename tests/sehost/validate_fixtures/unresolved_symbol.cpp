// Calls a function that no library defines; lazy binding would load it and fail mid-block.
#include "pass_through_module.h"

extern "C" void se_fixture_function_nobody_defines(float* samples);

class UnresolvedSymbolModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    PassThroughModule::ProcessBlock(buffer_offset, sampleFrames);
    se_fixture_function_nobody_defines(m_output);
  }
};

SE_DEFINE_MODULE_MAIN(UnresolvedSymbolModule)
