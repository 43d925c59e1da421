#include "tovrin_module.h"

#include "tovrin_gate.h"

namespace {

const char kName[] = "Zintar Tovrin";
const char kAbout[] =
    "Zintar Tovrin\n"
    "An example module of the Module SDK\n"
    "Built on the SDK's module framework\n"
    "If input1 = 0 Output = 0\n"
    "else Output = input2";

struct PinText {
  const char* name;
  int32_t direction;
  const char* default_value;  // null: the record's own is left as it was
};

const PinText kPins[] = {
    {"Input1", DIR_IN, "0"},
    {"Input2", DIR_IN, "5"},
    {"Output", DIR_OUT, nullptr},
};

}  // namespace

TovrinModule::TovrinModule(HostCallback host_callback) : SEModule_base(host_callback) {
  SetProcessFunction(&TovrinModule::ProcessBlock);
}

TovrinModule::~TovrinModule() = default;

bool TovrinModule::GetModuleProperties(ModuleProperties* props) {
  props->name = kName;
  props->id = kName;
  props->about = kAbout;
  return true;
}

bool TovrinModule::GetPinProperties(int32_t index, PinProperties* props) {
  float** const variables[] = {&m_input1, &m_input2, &m_output};
  if (index < 0 || index > 2) return false;
  const PinText& pin = kPins[index];
  props->variable = variables[index];
  props->direction = pin.direction;
  props->datatype = DT_AUDIO;
  props->name = pin.name;
  if (pin.default_value) props->default_value = pin.default_value;
  return true;
}

void TovrinModule::ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
  float* in1 = m_input1;
  float* in2 = m_input2;
  float* out = m_output;
  // Before the host has written every buffer there is nothing to gate. The framework sends no
  // stretch shorter than one sample, and the gate does nothing for one.
  if (!in1 || !in2 || !out) return;
  tovrin::Gate(in1 + buffer_offset, in2 + buffer_offset, out + buffer_offset, sampleFrames);
}

void TovrinModule::OnPinStatusChange(SEPin*) {
  SEPin* input1 = GetPin(0);
  SEPin* input2 = GetPin(1);
  SEPin* output = GetPin(2);
  // A host that gave fewer pins gets no report.
  if (!input1 || !input2 || !output || !input1->IsBound() || !input2->IsBound() ||
      !output->IsBound()) {
    return;
  }

  const int32_t status1 = input1->Status();
  const int32_t status2 = input2->Status();
  int32_t result = status1 > status2 ? status1 : status2;
  // A zero on a non-streaming input makes the Output a constant zero: one change.
  if (status1 < PS_STREAMING && input1->ValueAtClock() == 0.0f) result = PS_CHANGED_ONCE;
  if (status2 < PS_STREAMING && input2->ValueAtClock() == 0.0f) result = PS_CHANGED_ONCE;
  output->TransmitStatus(SampleClock(), result);
}
