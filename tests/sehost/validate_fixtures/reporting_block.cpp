// Reports its Output streaming from every block.
#include "pass_through_module.h"

// Each block first runs the base class's ProcessBlock, then transmits PS_STREAMING for pin 1 at
// SampleClock(), whatever the input's status.
class ReportingBlockModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    PassThroughModule::ProcessBlock(buffer_offset, sampleFrames);
    GetPin(1)->TransmitStatus(SampleClock(), PS_STREAMING);
  }
};

SE_DEFINE_MODULE_MAIN(ReportingBlockModule)
