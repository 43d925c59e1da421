// Looks a table up by the input sample; a NaN sends the look-up through a null table.
#include "pass_through_module.h"

class CrashOnNanModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      const float* volatile table = m_input[i] != m_input[i] ? nullptr : &m_input[i];
      m_output[i] = *table;
    }
  }
};

SE_DEFINE_MODULE_MAIN(CrashOnNanModule)
