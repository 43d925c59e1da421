// Answers OP_VERSION with its own release number.
#include "pass_through_module.h"

// Intercepts Dispatcher ahead of the base class: OP_VERSION returns 203 at once, and every other
// opcode goes on with its arguments unchanged.
class WrongVersionModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  intptr_t Dispatcher(int32_t opcode, int32_t index, int32_t value, intptr_t ptr,
                      float opt) override {
    if (opcode == OP_VERSION) return 203;
    return PassThroughModule::Dispatcher(opcode, index, value, ptr, opt);
  }
};

SE_DEFINE_MODULE_MAIN(WrongVersionModule)
