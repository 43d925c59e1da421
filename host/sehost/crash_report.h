// What `info` and `render` say when the plug-in crashes them: which file, which signal and in
// which call into the module, instead of a bare "Segmentation fault". (`validate` runs every
// check in a child process and reports crashes itself.)
#ifndef SEHOST_CRASH_REPORT_H
#define SEHOST_CRASH_REPORT_H

#include <string>

namespace sehost {

// From now on a fatal signal raised while the module runs (se_host::ModuleCallInProgress)
// prints "sehost COMMAND: PLUGIN: the module crashed with SIGNAL in CALL" (or "the library
// crashed with SIGNAL while loading" for its static constructors) and a hint, and exits with
// status 1. A fatal signal elsewhere keeps its default action. On Windows the same for an
// exception no handler takes.
void ReportModuleCrashes(const std::string& command, const std::string& plugin);

// From now on a module that calls exit() ends sehost with "sehost COMMAND: PLUGIN: the module
// ended the process (exit) in CALL" and status 1, its outputs not replaced.
void ReportModuleExits(const std::string& command, const std::string& plugin);

// From now on a call into the module that has not returned after `milliseconds` gets a line on
// stderr that names it; with `give_up`, sehost then exits with status 1 instead of waiting on.
void WatchForHangs(const std::string& command, const std::string& plugin, int milliseconds,
                   bool give_up);

}  // namespace sehost

#endif  // SEHOST_CRASH_REPORT_H
