// Reading a zero-terminated text at an address a module handed out, without trusting it: a
// module that answers a garbage pointer gets a message from the host rather than crashing it.
#ifndef SE_HOST_MODULE_TEXT_H
#define SE_HOST_MODULE_TEXT_H

#include <cstddef>
#include <string>

namespace se_host {

enum class TextRead { kRead, kNull, kUnreadable, kUnterminated };

// Copies the text at `address` into `text`. kUnreadable when some byte before the terminator
// is not readable memory, kUnterminated when no terminator comes within `limit` bytes. Where
// the platform cannot test an address (Windows builds), the text is read as it is.
TextRead ReadModuleText(const char* address, std::string* text, std::size_t limit = 16u << 20);

// "WHAT text is at 0x..., which ..." for a read that was not kRead or kNull.
std::string TextReadFault(const std::string& what, const char* address, TextRead read);

}  // namespace se_host

#endif  // SE_HOST_MODULE_TEXT_H
