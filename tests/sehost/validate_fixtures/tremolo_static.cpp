// A tremolo that passes its input's status on: a static input gives a moving output reported
// static.
#include <cmath>

#include "pass_through_module.h"

class TremoloStaticModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      const float phase =
          static_cast<float>((SampleClock() + static_cast<uint32_t>(i - buffer_offset)) % 441u);
      m_output[i] = m_input[i] * (0.75f + 0.25f * std::sin(phase * 0.01424758f));
    }
  }
};

SE_DEFINE_MODULE_MAIN(TremoloStaticModule)
