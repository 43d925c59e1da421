// Announces from every block that its Output streams from the next block's first sample on: a
// report stamped past the block it was made in.
#include "pass_through_module.h"

class ReportsPastBlockModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    PassThroughModule::ProcessBlock(buffer_offset, sampleFrames);
    GetPin(1)->TransmitStatus(SampleClock() + static_cast<uint32_t>(sampleFrames), PS_STREAMING);
  }
};

SE_DEFINE_MODULE_MAIN(ReportsPastBlockModule)
