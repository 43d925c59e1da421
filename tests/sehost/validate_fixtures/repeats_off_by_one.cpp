// Fetches the buffers of its repeated inputs itself, one pin too far: up to the host's count.
#include "pass_through_module.h"

class RepeatsOffByOneModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  // The Output comes first, so that the last pin, an input, may repeat.
  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index < 0 || index > 1) return false;
    props->variable = index == 0 ? &m_output : &m_input;
    props->direction = index == 0 ? DIR_OUT : DIR_IN;
    props->datatype = DT_AUDIO;
    props->name = index == 0 ? "Output" : "Inputs";
    if (index == 1) props->flags = PF_REPEATS;
    return true;
  }
  void Open() override {
    SEModule_base::Open();
    const int32_t count = static_cast<int32_t>(CallHost(HC_GET_PIN_COUNT));
    for (int32_t pin = 2; pin <= count && pin < 16; ++pin) {
      m_more[pin] = reinterpret_cast<float*>(CallHost(HC_GET_PIN_BUFFER, pin));
    }
  }
  void OnPinStatusChange(SEPin*) override {
    GetPin(0)->TransmitStatus(SampleClock(), GetPin(1)->Status());
  }

 private:
  float* m_more[16] = {};
};

SE_DEFINE_MODULE_MAIN(RepeatsOffByOneModule)
