// Mutes itself on a sample that is not finite and never unmutes.
#include <cmath>

#include "pass_through_module.h"

class MuteStaysOnModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      if (!std::isfinite(m_input[i])) m_muted = true;
      m_output[i] = m_muted ? 0.0f : m_input[i];
    }
  }

 private:
  bool m_muted = false;
};

SE_DEFINE_MODULE_MAIN(MuteStaysOnModule)
