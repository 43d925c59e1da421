// The shell quoter: every word comes back from the shell as the one argument it was.
#include "shell_quote.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#if defined(_WIN32)
#include <windows.h>
// after windows.h, which it builds on
#include <shellapi.h>
#else
#include <cstdio>
#endif

namespace {

using se_host::Shell;
using se_host::ShellQuoted;

// Compares the quoter's exact text for both shells, so a needless quote fails the test as surely
// as a missing one.
TEST(ShellQuote, QuotesOnlyWhatTheShellWouldSplitOrExpand) {
  // Windows doubles only backslashes that run into a quote: `C:\My Plugins\` keeps its inner one
  // single and ends in two, or the last would escape the closing quote. `x\"y z` becomes `"x\\\"y
  // z"`.
  const struct {
    const char* word;
    const char* posix;
    const char* windows;
  } kCases[] = {
      {"build/plugins/Tovrin.so", "build/plugins/Tovrin.so", "build/plugins/Tovrin.so"},
      {"process/no-*", "'process/no-*'", "\"process/no-*\""},
      {"", "''", "\"\""},
      {"it's mine", "'it'\\''s mine'", "\"it's mine\""},
      {"two  spaces", "'two  spaces'", "\"two  spaces\""},
      {"a\"b", "'a\"b'", "\"a\\\"b\""},
      {"$HOME", "'$HOME'", "\"$HOME\""},
      {"back\\slash", "'back\\slash'", "back\\slash"},
      {"C:\\My Plugins\\", "'C:\\My Plugins\\'", "\"C:\\My Plugins\\\\\""},
      {"x\\\"y z", "'x\\\"y z'", "\"x\\\\\\\"y z\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(ShellQuoted(c.word, Shell::kPosix), c.posix);
    EXPECT_EQ(ShellQuoted(c.word, Shell::kWindows), c.windows);
  }
}

// The empty word has to survive as an argument of its own; a quoter that dropped it would leave
// one argument too few.
const std::string kHardWords[] = {
    "it's mine", "a\"b c",         "back\\slash \\",   "''",     "$(false) `x` *",
    "tab\there", "!#&;|<>(){}[]~", "C:\\My Plugins\\", "x\\\"y", ""};

#if defined(_WIN32)
// How a Windows program splits its command line into arguments.
TEST(ShellQuote, TheWindowsRuntimeGivesBackEveryWordAsOneArgument) {
  // CommandLineToArgvW reads the first argument as a program name, by other rules, so a
  // placeholder stands there and the words start at index 1.
  std::wstring line = L"program.exe";
  for (const std::string& word : kHardWords) {
    const std::string quoted = ShellQuoted(word);
    // Widening char by char is enough because the words are all ASCII.
    line += L" " + std::wstring(quoted.begin(), quoted.end());
  }
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(arguments, nullptr);
  // Asserted before the loop, so that `i - 1` stays within kHardWords.
  ASSERT_EQ(count, static_cast<int>(std::size(kHardWords)) + 1);
  for (int i = 1; i < count; ++i) {
    const std::wstring got = arguments[i];
    EXPECT_EQ(std::string(got.begin(), got.end()), kHardWords[i - 1]);
  }
  LocalFree(arguments);
}
#else
// What /bin/sh makes of a command line: each argument on a line of its own.
std::string ShellArguments(const std::string& words) {
  // printf uses its format again until the arguments run out, so one `%s\n` prints them all, and
  // `%s` leaves their backslashes alone.
  const std::string command = "printf '%s\\n' " + words;
  FILE* shell = popen(command.c_str(), "r");
  if (!shell) return "(no shell)";
  std::string out;
  char buffer[256];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, shell)) > 0;) out.append(buffer, n);
  pclose(shell);
  return out;
}

TEST(ShellQuote, ShGivesBackEveryWordAsOneArgument) {
  std::string line, expected;
  for (const std::string& word : kHardWords) {
    line += ShellQuoted(word) + " ";
    expected += word + "\n";
  }
  EXPECT_EQ(ShellArguments(line), expected) << line;
}
#endif

}  // namespace
