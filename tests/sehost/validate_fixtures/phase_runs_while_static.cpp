// A pass-through that wobbles a streaming input by a phase counted in the samples it has
// processed: while its input rests it passes it on unchanged, honestly static, but the phase
// moves on, so a host that skipped those blocks hears a different wobble afterwards.
#include "pass_through_module.h"

class PhaseRunsWhileStaticModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    const bool streaming = GetPin(0)->Status() >= PS_STREAMING;
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i, ++m_processed) {
      const float wobble = static_cast<float>(m_processed % 100u) / 100.0f;
      m_output[i] = streaming ? m_input[i] * wobble : m_input[i];
    }
  }

 private:
  uint32_t m_processed = 0;
};

SE_DEFINE_MODULE_MAIN(PhaseRunsWhileStaticModule)
