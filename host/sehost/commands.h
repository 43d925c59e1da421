// The subcommands of sehost. Each adds itself to the application; when it runs, it stores the
// program's exit status in `status`.
#ifndef SE_HOST_SEHOST_COMMANDS_H
#define SE_HOST_SEHOST_COMMANDS_H

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace sehost {

// The program's exit statuses, the same for every subcommand.
enum ExitStatus : int {
  kExitOk = 0,       // the command did what was asked; validate: nothing failed
  kExitFailure = 1,  // the plug-in, an input file or a check failed
  kExitUsage = 2,    // the command line is wrong
};

// Printed under every subcommand's --help.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 success, 1 failure (plug-in, file or check), 2 usage error.";

// For --seed: checked as text, since an unsigned option takes -1 as 2^64 - 1 without a word,
// and a number past 2^64 - 1 must not wrap.
inline CLI::Validator SeedNumber() {
  return CLI::Validator(
      [](std::string& text) {
        const bool digits =
            !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        const std::size_t first = digits ? std::min(text.find_first_not_of('0'), text.size()) : 0;
        const std::string number = text.substr(first);
        const bool fits = digits && (number.size() < 20 ||
                                     (number.size() == 20 && number <= "18446744073709551615"));
        return fits ? std::string() : std::string("the seed is a whole number from 0 to 2^64 - 1");
      },
      "", "seed");
}

// For a length in seconds: a number above 0, said in words (no infinity, no NaN).
inline CLI::Validator SecondsAboveZero() {
  return CLI::Validator(
      [](std::string& text) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        const bool number = end && *end == '\0' && !text.empty();
        return number && std::isfinite(value) && value > 0
                   ? std::string()
                   : "must be a number of seconds above 0, not '" + text + "'";
      },
      "", "seconds");
}

// `words` is sehost's command line, for the commands that start themselves again as a child.
void AddInfoCommand(CLI::App& app, int& status, const std::vector<std::string>& words);
void AddLv2TtlCommand(CLI::App& app, int& status);
void AddNewCommand(CLI::App& app, int& status);
void AddRenderCommand(CLI::App& app, int& status, const std::vector<std::string>& words);
void AddPatchCommand(CLI::App& app, int& status, const std::vector<std::string>& words);
// `program` is how the user started sehost, for the command lines validate prints.
void AddValidateCommand(CLI::App& app, int& status, const std::string& program);

}  // namespace sehost

#endif  // SE_HOST_SEHOST_COMMANDS_H
