// Answers OP_QUEUE_EMPTY with 1 whatever it holds, to save the host a question.
#include "pass_through_module.h"

class QueueAlwaysEmptyModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  intptr_t Dispatcher(int32_t opcode, int32_t index, int32_t value, intptr_t ptr,
                      float opt) override {
    if (opcode == OP_QUEUE_EMPTY) return 1;
    return PassThroughModule::Dispatcher(opcode, index, value, ptr, opt);
  }
};

SE_DEFINE_MODULE_MAIN(QueueAlwaysEmptyModule)
