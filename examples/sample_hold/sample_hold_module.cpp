#include "sample_hold_module.h"

namespace {

enum Pin : int32_t { kInput = 0, kPeriod = 1, kOutput = 2 };

// A period outside this range (or not a number) is taken as its nearest end.
constexpr float kMinPeriodMs = 0.01f;
constexpr float kMaxPeriodMs = 60000.0f;

const char kName[] = "Example Sample and Hold";
const char kAbout[] =
    "Example Sample and Hold\n"
    "Holds the Input's sample, taken every Period milliseconds, on the Output";

}  // namespace

SampleHoldModule::SampleHoldModule(HostCallback host_callback) : SEModule_base(host_callback) {
  SetProcessFunction(&SampleHoldModule::ProcessBlock);
}

bool SampleHoldModule::GetModuleProperties(ModuleProperties* props) {
  props->name = kName;
  props->id = kName;
  props->about = kAbout;
  return true;
}

bool SampleHoldModule::GetPinProperties(int32_t index, PinProperties* props) {
  switch (index) {
    case kInput:
      props->variable = &m_input;
      props->direction = DIR_IN;
      props->datatype = DT_AUDIO;
      props->name = "Input";
      props->default_value = "0";
      return true;
    case kPeriod:
      props->variable = &m_period_ms;
      props->direction = DIR_IN;
      props->datatype = DT_WORD32;
      props->name = "Period (ms)";
      props->default_value = "10";
      return true;
    case kOutput:
      props->variable = &m_output;
      props->direction = DIR_OUT;
      props->datatype = DT_AUDIO;
      props->name = "Output";
      return true;
    default:
      return false;
  }
}

void SampleHoldModule::Open() {
  SEModule_base::Open();
  // A second open keeps the chain of captures already scheduled.
  if (m_capturing) return;
  m_next_capture = SampleClock();
  m_capturing = AddDelayedCall(m_next_capture, &SampleHoldModule::Capture);
}

void SampleHoldModule::Resume() {
  SEModule_base::Resume();
  if (m_capturing && static_cast<int32_t>(m_next_capture - SampleClock()) < 0) {
    m_next_capture = SampleClock();
  }
}

uint32_t SampleHoldModule::PeriodInSamples() {
  float ms = m_period_ms;
  if (!(ms >= kMinPeriodMs)) ms = kMinPeriodMs;
  if (ms > kMaxPeriodMs) ms = kMaxPeriodMs;
  const double samples = static_cast<double>(ms) * SampleRate() / 1000.0;
  // A sample rate of zero or not a number still moves the clock on.
  if (!(samples >= 1.0)) return 1;
  if (samples >= 4.0e9) return 4000000000u;
  return static_cast<uint32_t>(samples + 0.5);
}

void SampleHoldModule::ScheduleNextCapture() {
  m_next_capture = m_last_capture + PeriodInSamples();
  // Without memory for the call the Output keeps its sample from here on.
  m_capturing = AddDelayedCall(m_next_capture, &SampleHoldModule::Capture);
}

void SampleHoldModule::TakeInputSample() {
  SEPin* input = GetPin(kInput);
  m_held = input ? input->ValueAtClock() : 0.0f;
}

void SampleHoldModule::Capture() {
  const uint32_t clock = SampleClock();
  if (!m_capturing || clock != m_next_capture) return;  // replaced by a later schedule
  TakeInputSample();
  m_last_capture = clock;
  m_captured = true;
  ScheduleNextCapture();
}

void SampleHoldModule::OnPinStatusChange(SEPin* pin) {
  SEPin* output = GetPin(kOutput);
  if (pin == GetPin(kInput) && output) {
    if (pin->Status() == PS_STREAMING) {
      output->TransmitStatus(SampleClock(), PS_STREAMING);
    } else {
      TakeInputSample();
      output->TransmitStatus(SampleClock(), PS_CHANGED_ONCE);
    }
  } else if (pin == GetPin(kPeriod) && m_captured && m_last_capture == SampleClock()) {
    // The capture at this clock ran first and scheduled the next one with the old Period.
    ScheduleNextCapture();
  }
}

void SampleHoldModule::ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
  float* out = m_output;
  if (!out) return;
  out += buffer_offset;
  for (int32_t i = 0; i < sampleFrames; ++i) out[i] = m_held;
}

SE_DEFINE_MODULE_MAIN(SampleHoldModule)
