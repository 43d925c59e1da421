// Clears a record larger than the three words it owns.
#include <cstring>

#include "pass_through_module.h"

class WritesPastPropertiesModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  bool GetModuleProperties(ModuleProperties* props) override {
    std::memset(props, 0, 4 * sizeof(void*));
    return PassThroughModule::GetModuleProperties(props);
  }
};

SE_DEFINE_MODULE_MAIN(WritesPastPropertiesModule)
