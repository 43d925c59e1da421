// sehost: runs a plug-in module without the host — describes it, renders audio through it and
// validates it.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "output_ledger.h"

namespace {

// What was printed is the command's result: a full disk or a pipe closed by its reader loses
// it, so the command fails instead of claiming success (one that failed has said why already).
int Finish(int status) {
  std::cout.flush();
  const bool lost = !std::cout || std::fflush(stdout) != 0;
  if (!lost || status != sehost::kExitOk) return status;
  std::cerr << "sehost: writing to standard output failed (a full disk, or a pipe closed by its "
               "reader); what was printed is incomplete\n";
  return sehost::kExitFailure;
}

// A command run as sehost's own child tells its parent that it got to its end, and how.
int Ended(int status) {
  se_host::RecordCommandEnd(status);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
  // A closed pipe on stdout is then a failed write, which Finish answers, not a silent kill.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  CLI::App app{
      "sehost: load, describe, render and validate a plug-in module without the host.\n"
      "Run 'sehost help COMMAND' or 'sehost COMMAND --help' for one command's options."};
  app.name("sehost");
  app.require_subcommand(1);
  // On Windows too, a word starting with '/' is a path, never an option; commands made after
  // this inherit it.
  app.allow_windows_style_options(false);
  app.footer(sehost::kExitStatusHelp);
  app.set_version_flag("--version", std::string("sehost ") + SE_SDK_VERSION + " (module SDK " +
                                        SE_SDK_VERSION + ")");

  // `sehost help [COMMAND]` is `sehost [COMMAND] --help`, rewritten below.
  std::vector<std::string> words(argv, argv + argc);
  int status = sehost::kExitOk;
  sehost::AddInfoCommand(app, status, words);
  sehost::AddLv2TtlCommand(app, status);
  sehost::AddNewCommand(app, status);
  sehost::AddRenderCommand(app, status, words);
  sehost::AddPatchCommand(app, status, words);
  sehost::AddValidateCommand(app, status, argc > 0 ? argv[0] : "sehost");

  if (words.size() >= 2 && words[1] == "help") {
    words.erase(words.begin() + 1);
    words.push_back("--help");
    if (words.size() > 3) {
      std::cerr << "sehost help: give one command at most\n";
      return sehost::kExitUsage;
    }
  }
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  argc = static_cast<int>(args.size());
  argv = args.data();

  // Left to itself, the parser answers a mistyped command with "a subcommand is required".
  if (argc > 1 && argv[1][0] != '-') {
    const std::string word = argv[1];
    std::string names;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands({})) {
      known |= command->check_name(word);
      names += (names.empty() ? "" : ", ") + command->get_name();
    }
    if (!known) {
      std::cerr << "sehost: '" << word << "' is not a command; the commands are " << names
                << " ('sehost --help' says what each does)\n";
      return sehost::kExitUsage;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help is a success; every other parse error is a usage error.
    return Ended(Finish(app.exit(error) == 0 ? sehost::kExitOk : sehost::kExitUsage));
  }
  return Ended(Finish(status));
}
