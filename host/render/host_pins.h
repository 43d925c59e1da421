// The pins a host gives a module: those it describes, and as many more as asked for, repeats of
// its last pin, so that a repeating input or output can be fed and written by index.
#ifndef SE_HOST_HOST_PINS_H
#define SE_HOST_HOST_PINS_H

#include <cstdint>
#include <string>
#include <vector>

#include "module_description.h"

namespace se_host {

// `count` 0 keeps the pins described; more than described repeats the last, which must repeat
// (PF_REPEATS), and which the module asks buffers for since it describes no variable of theirs.
// Answers false with the fault (what to give instead) in `error`.
bool HostPins(const std::vector<PinDescription>& described, int32_t count,
              std::vector<PinDescription>* pins, std::string* error);

}  // namespace se_host

#endif  // SE_HOST_HOST_PINS_H
