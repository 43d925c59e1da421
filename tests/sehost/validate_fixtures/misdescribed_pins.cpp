// Ten pins past the pass-through's two, described with faults of three kinds spread over them:
// pins 2, 4 and 6 to 9 without a name, pin 3 of direction 7, pin 5 named like pin 0.
#include "pass_through_module.h"

class MisdescribedPinsModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index < 2) return PassThroughModule::GetPinProperties(index, props);
    if (index > 9) return false;
    props->variable = &m_extra[index - 2];
    props->direction = index == 3 ? 7 : DIR_IN;
    props->datatype = DT_AUDIO;
    props->name = index == 3 ? "Odd" : index == 5 ? "Input" : "";
    return true;
  }

 private:
  float* m_extra[8] = {};
};

SE_DEFINE_MODULE_MAIN(MisdescribedPinsModule)
