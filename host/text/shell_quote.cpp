#include "shell_quote.h"

#include <algorithm>
#include <cctype>

namespace se_host {
namespace {

bool Plain(const std::string& word, const std::string& marks) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || marks.find(c) != std::string::npos;
  });
}

std::string PosixQuoted(const std::string& word) {
  if (Plain(word, "/._-+=:,@%")) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Inside double quotes the C runtime reads 2n backslashes before a quote as n backslashes and
// the end of the word, 2n + 1 as n backslashes and a quote; other backslashes are themselves.
std::string WindowsQuoted(const std::string& word) {
  if (Plain(word, "/\\._-+=:,@")) return word;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = 2 * backslashes + 1;
    quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

}  // namespace

std::string ShellQuoted(const std::string& word, Shell shell) {
  return shell == Shell::kWindows ? WindowsQuoted(word) : PosixQuoted(word);
}

std::string ShellQuoted(const std::string& word) {
#if defined(_WIN32)
  return ShellQuoted(word, Shell::kWindows);
#else
  return ShellQuoted(word, Shell::kPosix);
#endif
}

}  // namespace se_host
