// A one-pole low-pass filter whose state lives in a register through each stretch and in memory
// between them. With float arithmetic its output is the same for any block split; computed on
// the x87 unit, the state keeps extra bits inside a stretch and loses them where a block is cut.
#include "pass_through_module.h"

class RecursiveFilterModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    float state = m_state;
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      state = state * 0.9921875f + m_input[i] * 0.0078125f + 1e-3f * state * state;
      m_output[i] = state;
    }
    m_state = state;
  }

 private:
  float m_state = 0.0f;
};

SE_DEFINE_MODULE_MAIN(RecursiveFilterModule)
