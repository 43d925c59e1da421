// The operating system's loader of shared libraries, as the plug-in loader needs it: dlopen on
// POSIX systems, LoadLibrary on Windows. One implementation file per system.
#ifndef SE_HOST_LIBRARY_LOADER_H
#define SE_HOST_LIBRARY_LOADER_H

#include <string>

namespace se_host::loader {

// How this system's plug-in files end, for messages: ".so" or ".dll".
extern const char* const kLibrarySuffix;

// Loads the library file at `path` (which exists and is no directory) with every symbol it
// needs bound now. Answers null, with why in `refusal`: a message that names the file, says what
// is wrong and how to fix it.
void* Open(const std::string& path, std::string* refusal);

// The address of the exported symbol `name`, or null when the library does not export it.
void* Find(void* library, const char* name);

void Close(void* library);

// The refusal of a well-formed library of the other word size.
std::string OtherWidthRefusal(const std::string& path, int file_bits);

}  // namespace se_host::loader

#endif  // SE_HOST_LIBRARY_LOADER_H
