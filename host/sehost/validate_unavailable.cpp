// sehost validate in a build without child processes: the command exists and says why it
// cannot run.
#include <iostream>

#include "commands.h"

namespace sehost {

void AddValidateCommand(CLI::App& app, int& status, const std::string&) {
  CLI::App* validate = app.add_subcommand(
      "validate", "Run a battery of checks on plug-ins (not in this build: no child processes).");
  validate->allow_extras();
  validate->footer(kExitStatusHelp);
  validate->callback([&status] {
    std::cerr << "sehost validate: this build of sehost cannot run checks in child processes "
                 "on this platform yet; use a Linux build\n";
    status = kExitFailure;
  });
}

}  // namespace sehost
