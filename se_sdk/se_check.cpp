#include "se_check.h"

#if SE_SDK_DIAGNOSTICS

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
// The C library declares its assertion routine only where assertions are on; diagnostics may
// be on in an otherwise optimised build.
#undef NDEBUG
#include <assert.h>
#endif

namespace se_sdk {

void DescribeFailedCheck(const char* format, ...) noexcept {
  std::va_list arguments;
  va_start(arguments, format);
  std::fputs("se_sdk: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  va_end(arguments);
}

void ReportFailedCheck(const char* expression, const char* file, unsigned line,
                       const char* function) noexcept {
#if defined(__GLIBC__)
  // The routine behind assert(): same message, same abort.
  __assert_fail(expression, file, line, function);
#else
  std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, expression);
  std::fflush(stderr);
  std::abort();
#endif
}

}  // namespace se_sdk

#endif
