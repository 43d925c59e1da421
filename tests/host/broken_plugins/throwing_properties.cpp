// A module on the framework whose GetModuleProperties throws: the request answers 0, as if the
// module had answered false.
#include <stdexcept>

#include "semodule_base.h"

class ThrowingPropertiesModule : public SEModule_base {
 public:
  explicit ThrowingPropertiesModule(HostCallback host_callback) : SEModule_base(host_callback) {}
  bool GetModuleProperties(ModuleProperties*) override {
    throw std::runtime_error("no properties today");
  }
};

SE_DEFINE_MODULE_MAIN(ThrowingPropertiesModule)
