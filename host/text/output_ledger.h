// A command run in a child process of sehost's own writes its outputs' temporaries but renames
// none of them: it records each in a ledger file that its parent reads once it has ended. The
// parent renames them only when the child said it succeeded and removes them otherwise, so that
// a child that crashes, is killed or ends itself early loses no file and leaves no temporary.
#ifndef SE_HOST_OUTPUT_LEDGER_H
#define SE_HOST_OUTPUT_LEDGER_H

#include <string>
#include <vector>

namespace se_host {

// Child side. From now on every AtomicOutputFile is recorded in the ledger at `path` before its
// temporary is made, and its Commit records it as finished instead of renaming it.
void KeepOutputsInLedger(const std::string& path);
bool KeepingOutputsInLedger();
// Records that the command ended with `status` after saying why. Safe in a fatal signal's
// handler and at exit; does nothing without a ledger.
void RecordCommandEnd(int status) noexcept;
// Records that a process was started (fork) while `call` ran in the module. Safe in a fork
// handler; does nothing without a ledger.
void RecordProcessStarted(const char* call) noexcept;

// Used by AtomicOutputFile.
void RecordTemporaryMade(const std::string& temporary, const std::string& target);
void RecordTemporaryFinished(const std::string& temporary);

// Parent side: what the child recorded.
struct OutputLedger {
  struct Output {
    std::string temporary;
    std::string target;
    bool finished = false;
  };
  std::vector<Output> outputs;      // in the order made
  bool ended = false;               // the command got to its end, or said why it stopped
  int status = -1;                  // the status it ended with
  std::vector<std::string> starts;  // the calls a process was started in
};
OutputLedger ReadOutputLedger(const std::string& path);

}  // namespace se_host

#endif  // SE_HOST_OUTPUT_LEDGER_H
