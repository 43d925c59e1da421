// sehost render in a build without libsndfile: the command exists and says why it cannot run.
#include <iostream>

#include "commands.h"

namespace sehost {

void AddRenderCommand(CLI::App& app, int& status) {
  CLI::App* render = app.add_subcommand(
      "render", "Run the module over audio (not in this build: it has no libsndfile).");
  render->allow_extras();
  render->footer(kExitStatusHelp);
  render->callback([&status] {
    std::cerr << "sehost render: this build of sehost has no libsndfile, so it cannot read or "
                 "write audio files; use a build that has it\n";
    status = kExitFailure;
  });
}

}  // namespace sehost
