// The text of a Windows error code, for messages: "error 5: Access is denied." Windows builds
// only.
#ifndef SE_HOST_WINDOWS_ERROR_H
#define SE_HOST_WINDOWS_ERROR_H

#include <string>

namespace se_host {

std::string WindowsErrorText(unsigned long code);

}  // namespace se_host

#endif  // SE_HOST_WINDOWS_ERROR_H
