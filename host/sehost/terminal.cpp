/*
 * Tells whether stderr or stdout is a terminal by asking the system about the stream's descriptor,
 * on Windows and POSIX alike.
 */
#include "terminal.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sehost {

namespace {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace

bool StderrIsTerminal() { return IsTerminal(stderr); }

bool StdoutIsTerminal() { return IsTerminal(stdout); }

}  // namespace sehost
