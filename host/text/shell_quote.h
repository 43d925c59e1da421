// Words of a command line printed for a user to paste into a shell: each comes out as one
// argument, whatever spaces, quotes or backslashes it holds.
#ifndef SE_HOST_SHELL_QUOTE_H
#define SE_HOST_SHELL_QUOTE_H

#include <string>

namespace se_host {

enum class Shell {
  kPosix,    // sh, bash, zsh: single quotes, a single quote as '\''
  kWindows,  // cmd.exe and PowerShell starting a program: double quotes, as the C runtime
             // splits a command line
};

// `word` unchanged when the shell takes it as it is, else quoted for `shell`.
std::string ShellQuoted(const std::string& word, Shell shell);

// For the shell of the platform this program was built for.
std::string ShellQuoted(const std::string& word);

}  // namespace se_host

#endif  // SE_HOST_SHELL_QUOTE_H
