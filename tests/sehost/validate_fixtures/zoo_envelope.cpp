// An envelope, as an author might write one: each time its Gate starts streaming, the Output
// falls from 1 to 0 over 64 samples, then rests at 0. The end is reported at its exact sample,
// by an event of the module's own (ENDS_IN_BLOCK: by the block routine instead). Queue empty at
// rest, so the checks of blocks without events see it there.
//   ALLOCATES_IN_BLOCK  every block makes a scratch buffer on the heap
//   NAIVE_CLOCK         tells whether it still falls by comparing clocks, not their distance:
//                       wrong where the clock wraps at 2^32
#include <vector>

#include "semodule_base.h"

namespace {
constexpr uint32_t kDecay = 64;
}

class EnvelopeModule : public SEModule_base {
 public:
  explicit EnvelopeModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&EnvelopeModule::ProcessBlock);
  }

  bool GetModuleProperties(ModuleProperties* props) override {
    props->name = "Zoo envelope";
    props->id = "Zoo envelope";
    props->about = "Zoo envelope\nFalls from 1 to 0 each time the Gate starts streaming";
    return true;
  }

  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index < 0 || index > 1) return false;
    props->variable = index == 0 ? &m_gate : &m_output;
    props->direction = index == 0 ? DIR_IN : DIR_OUT;
    props->datatype = DT_AUDIO;
    props->name = index == 0 ? "Gate" : "Output";
    return true;
  }

  void OnPinStatusChange(SEPin* pin) override {
    if (pin->Index() != 0 || pin->Status() != PS_STREAMING) return;
    if (!m_falling) GetPin(1)->TransmitStatus(SampleClock(), PS_STREAMING);
    m_falling = true;
    m_start = SampleClock();
#if !defined(ENDS_IN_BLOCK)
    AddDelayedCall(m_start + kDecay, &EnvelopeModule::End);
#endif
  }

  void End() {
    // A retrigger leaves earlier ends queued; only the last one counts.
    if (m_falling && SampleClock() == m_start + kDecay) Rest(SampleClock());
  }

  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
#if defined(ALLOCATES_IN_BLOCK)
    std::vector<float> scratch(static_cast<std::size_t>(sampleFrames), 0.0f);
    m_output[buffer_offset] = scratch[0];
#endif
    for (int32_t i = 0; i < sampleFrames; ++i) {
      const uint32_t since = SampleClock() + static_cast<uint32_t>(i) - m_start;
#if defined(ENDS_IN_BLOCK)
      if (m_falling && since == kDecay) Rest(SampleClock() + static_cast<uint32_t>(i));
#endif
#if defined(NAIVE_CLOCK)
      const uint32_t clock = SampleClock() + static_cast<uint32_t>(i);
      const bool falling = m_falling && clock >= m_start && clock < m_start + kDecay;
#else
      const bool falling = m_falling && since < kDecay;
#endif
      m_output[buffer_offset + i] = falling ? 1.0f - static_cast<float>(since) / kDecay : 0.0f;
    }
  }

 private:
  void Rest(uint32_t clock) {
    m_falling = false;
    GetPin(1)->TransmitStatus(clock, PS_STATIC);
  }

  float* m_gate = nullptr;
  float* m_output = nullptr;
  bool m_falling = false;
  uint32_t m_start = 0;
};

SE_DEFINE_MODULE_MAIN(EnvelopeModule)
