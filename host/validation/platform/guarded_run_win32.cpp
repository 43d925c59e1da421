// Windows: no guarded memory yet, so the check that needs it says so and is skipped.
#include "guarded_run.h"

namespace se_validate {

std::unique_ptr<GuardedRun> GuardedRun::Map(std::size_t, const std::string&, std::string* error) {
  if (error) *error = "guard pages around buffers are watched on Linux only";
  return nullptr;
}

GuardedRun::~GuardedRun() = default;

float* GuardedRun::Place(const float*, std::size_t, bool, float, long) { return nullptr; }

}  // namespace se_validate
