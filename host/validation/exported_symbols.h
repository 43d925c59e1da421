// The symbols a library file defines for others to use, read from the file itself, so that no
// outside tool is needed.
#ifndef SE_HOST_EXPORTED_SYMBOLS_H
#define SE_HOST_EXPORTED_SYMBOLS_H

#include <optional>
#include <string>
#include <vector>

namespace se_host {

// Names of the defined symbols that the dynamic loader can bind other objects to, in table
// order. Answers nothing, with the reason in `error`, when the file cannot be read this way.
std::optional<std::vector<std::string>> ExportedSymbols(const std::string& path,
                                                        std::string* error);

}  // namespace se_host

#endif  // SE_HOST_EXPORTED_SYMBOLS_H
