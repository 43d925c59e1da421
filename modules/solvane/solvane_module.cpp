#include "solvane_module.h"

namespace {

const char kName[] = "Zintar Solvane";
const char kAbout[] =
    "Zintar Solvane\n"
    "An example module of the Module SDK\n"
    "Built on the SDK's module framework";

}  // namespace

SolvaneModule::SolvaneModule(HostCallback host_callback) : SEModule_base(host_callback) {
  SetProcessFunction(&SolvaneModule::ProcessBlock);
}

SolvaneModule::~SolvaneModule() = default;

bool SolvaneModule::GetModuleProperties(ModuleProperties* props) {
  props->name = kName;
  props->id = kName;
  props->about = kAbout;
  return true;
}

bool SolvaneModule::GetPinProperties(int32_t index, PinProperties* props) {
  switch (index) {
    case 0:
      props->variable = &m_input;
      props->direction = DIR_IN;
      props->datatype = DT_AUDIO;
      props->name = "Input";
      props->default_value = "0";
      return true;
    case 1:
      // default_value stays as the caller had it.
      props->variable = &m_output;
      props->direction = DIR_OUT;
      props->datatype = DT_AUDIO;
      props->name = "Output";
      return true;
    default:
      return false;
  }
}

void SolvaneModule::ProcessBlock(int32_t, int32_t) {}

void SolvaneModule::OnPinStatusChange(SEPin*) {
  SEPin* input = GetPin(0);
  SEPin* output = GetPin(1);
  // A host that gave fewer pins gets no report.
  if (!input || !output || !input->IsBound() || !output->IsBound()) return;

  const int32_t status = input->Status();
  int32_t out = status;
  // A streaming Input is not sampled, so the host is not asked for its block start.
  if (status < PS_STREAMING && input->ValueAtClock() == 0.0f) out = PS_CHANGED_ONCE;
  output->TransmitStatus(SampleClock(), out);
}
