// Numbers its output pin anew each time it is asked.
#include <cstdio>

#include "pass_through_module.h"

// The base class fills the record first; pin 1's name then becomes text built from a counter,
// "Output 1", then "Output 2".
class UnstableDescriptionModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (!PassThroughModule::GetPinProperties(index, props)) return false;
    if (index == 1) {
      std::snprintf(m_name, sizeof m_name, "Output %d", ++m_asked);
      props->name = m_name;
    }
    return true;
  }

 private:
  // Held by the module because the record's name points here after the call returns.
  char m_name[32] = "";
  int m_asked = 0;
};

SE_DEFINE_MODULE_MAIN(UnstableDescriptionModule)
