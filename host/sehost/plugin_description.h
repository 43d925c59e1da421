// What a command that only reads a plug-in's description does first: load the file, create a
// module, describe it and close it, with crashes and hangs reported as the command's own.
#ifndef SEHOST_PLUGIN_DESCRIPTION_H
#define SEHOST_PLUGIN_DESCRIPTION_H

#include <cstddef>
#include <string>

#include "module_description.h"
#include "se_module_abi.h"

namespace sehost {

// False when the file cannot be loaded or the module not created: the reason is then printed
// as "sehost COMMAND: ...". `descriptor` gets the descriptor's words as `main` answered them.
// A call that has not returned after `timeout_ms` stops the command. With `threads_left`, the
// threads the module left running after OP_CLOSE are counted there.
bool DescribePluginFile(const std::string& command, const std::string& plugin, int timeout_ms,
                        ModuleDescriptor* descriptor, se_host::ModuleDescription* module,
                        std::size_t* threads_left = nullptr);

}  // namespace sehost

#endif  // SEHOST_PLUGIN_DESCRIPTION_H
