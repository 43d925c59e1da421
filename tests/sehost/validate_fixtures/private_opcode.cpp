// Takes request 12, which the boundary does not define, as its own "reset" and answers 1.
#include "pass_through_module.h"

class PrivateOpcodeModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  intptr_t Dispatcher(int32_t opcode, int32_t index, int32_t value, intptr_t ptr,
                      float opt) override {
    if (opcode == 12) {
      // Restarts the fade in ProcessBlock, so the next sample comes out at 0.05 of its input.
      m_gain = 0.0f;
      return 1;
    }
    return PassThroughModule::Dispatcher(opcode, index, value, ptr, opt);
  }
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      // Closes a twentieth of the gap to 1 per sample: from 0 the gain runs 0.05, 0.0975, 0.1426,
      // and carries over between blocks.
      m_gain += (1.0f - m_gain) * 0.05f;
      m_output[i] = m_input[i] * m_gain;
    }
  }

 private:
  float m_gain = 0.0f;
};

SE_DEFINE_MODULE_MAIN(PrivateOpcodeModule)
