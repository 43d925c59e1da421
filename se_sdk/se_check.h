// Diagnostic checks of the framework's invariants.
//
// In diagnostic builds a failed check is reported through the standard assertion facility
// with a fixed expression text, the source file and the line, and the process aborts; a check
// that knows more says first, on a line of its own, what the module or the host did, with the
// clocks involved. In other builds the checks compile to nothing and the framework's sound
// fallback holds.
// Diagnostic builds are those without NDEBUG, unless SE_SDK_DIAGNOSTICS says otherwise.
#ifndef SE_SDK_SE_CHECK_H
#define SE_SDK_SE_CHECK_H

#ifndef SE_SDK_DIAGNOSTICS
#ifdef NDEBUG
#define SE_SDK_DIAGNOSTICS 0
#else
#define SE_SDK_DIAGNOSTICS 1
#endif
#endif

#if SE_SDK_DIAGNOSTICS

namespace se_sdk {
[[noreturn]] void ReportFailedCheck(const char* expression, const char* file, unsigned line,
                                    const char* function) noexcept;
// Writes "se_sdk: <what happened>" to stderr, from a printf format.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void DescribeFailedCheck(const char* format, ...) noexcept;
}  // namespace se_sdk

// `text` is the expression text reported; it may differ from `condition` where the test is
// wrap-safe clock arithmetic that stands for the plain comparison the text names.
#define SE_CHECK_AS(condition, text) \
  ((condition) ? (void)0 : ::se_sdk::ReportFailedCheck(text, __FILE__, __LINE__, __func__))

// The same, first describing the failure from a printf format and its arguments.
#define SE_CHECK_EXPLAINED(condition, text, ...)              \
  ((condition) ? (void)0                                      \
               : (::se_sdk::DescribeFailedCheck(__VA_ARGS__), \
                  ::se_sdk::ReportFailedCheck(text, __FILE__, __LINE__, __func__)))

#else

#define SE_CHECK_AS(condition, text) ((void)0)
#define SE_CHECK_EXPLAINED(condition, text, ...) ((void)0)

#endif

#define SE_CHECK(condition) SE_CHECK_AS(condition, #condition)

#endif  // SE_SDK_SE_CHECK_H
