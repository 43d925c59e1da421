// Relies on the host clearing the record: the Output's name is never written.
#include "pass_through_module.h"

class UnwrittenPinNameModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index != 1) return PassThroughModule::GetPinProperties(index, props);
    props->variable = &m_output;
    props->direction = DIR_OUT;
    props->datatype = DT_AUDIO;
    return true;
  }
};

SE_DEFINE_MODULE_MAIN(UnwrittenPinNameModule)
