// Keeps its gain smoothing in a static variable, so that every module of the library shares it.
#include "pass_through_module.h"

namespace {
float g_smoothed_gain = 0.0f;
}

class SharedStateModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      g_smoothed_gain += (1.0f - g_smoothed_gain) * 0.01f;
      m_output[i] = m_input[i] * g_smoothed_gain;
    }
  }
};

SE_DEFINE_MODULE_MAIN(SharedStateModule)
