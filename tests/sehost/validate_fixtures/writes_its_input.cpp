// Clears each Input sample once it has copied it, as if the host's buffer were its own: the
// Output is right, but another module reading that buffer gets silence.
#include "pass_through_module.h"

class WritesItsInputModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      m_output[i] = m_input[i];
      m_input[i] = 0.0f;
    }
  }
};

SE_DEFINE_MODULE_MAIN(WritesItsInputModule)
