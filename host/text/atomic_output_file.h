// An output written under a temporary name in its target's folder and renamed over the target
// only when the whole command has succeeded: a failed or interrupted command leaves the old
// file as it was, and no temporary behind.
#ifndef SE_HOST_ATOMIC_OUTPUT_FILE_H
#define SE_HOST_ATOMIC_OUTPUT_FILE_H

#include <memory>
#include <string>

namespace se_host {

class AtomicOutputFile {
 public:
  // Creates the temporary beside `target` (which need not exist). Answers null with a message
  // naming the target and the reason in `error`; a target that is a folder is refused.
  static std::unique_ptr<AtomicOutputFile> Create(const std::string& target, std::string* error);
  // Takes charge of a temporary another process made for `target`.
  static std::unique_ptr<AtomicOutputFile> Adopt(const std::string& temporary,
                                                 const std::string& target);
  // Removes the temporary unless committed.
  ~AtomicOutputFile();
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  const std::string& Target() const { return m_target; }
  // Where to write until Commit; it exists, empty, from Create on.
  const std::string& TemporaryPath() const { return m_temporary; }
  // Renames the temporary over the target. Answers false with the reason in `error`, the
  // temporary then removed. With a ledger (output_ledger.h) it only records the temporary as
  // finished, for the parent process to rename.
  bool Commit(std::string* error);
  // Removes the temporary now.
  void Abandon();

 private:
  AtomicOutputFile(std::string target, std::string temporary);
  std::string m_target;
  std::string m_temporary;
  bool m_done = false;
};

// Removes every temporary not yet committed or abandoned. Safe in a fatal signal's handler and
// at exit: it only unlinks paths kept ready beforehand.
void RemoveUncommittedOutputs() noexcept;

}  // namespace se_host

#endif  // SE_HOST_ATOMIC_OUTPUT_FILE_H
