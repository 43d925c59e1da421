/*
 * Writes an output to a new hidden file in its target's folder and puts it in place by renaming.
 * Create finds an unused name and makes the empty file; the constructor also copies that name into
 * a process-wide slot table, and Commit or Abandon frees the slot, the destructor abandoning what
 * was never committed. While a ledger is kept, Commit leaves the rename to the parent process.
 * RemoveUncommittedOutputs works from the slot table alone and needs no live object.
 */
#include "atomic_output_file.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "output_ledger.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace se_host {

namespace {

// The temporaries in use, as fixed C strings, so that a signal handler can remove them without
// allocating or locking. A slot is taken by compare-and-swap and freed by storing null.
constexpr int kSlots = 64;
std::atomic<char*> g_slots[kSlots];

// Takes ownership of `path`, which must come from new char[], since Forget or the fallback below
// releases it with delete[].
void Keep(char* path) {
  for (std::atomic<char*>& slot : g_slots) {
    // Reset for each slot: a failed exchange stores the pointer it found here, and the next one
    // would compare against that instead of null.
    char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, path)) return;
  }
  // More outputs than slots: these are not removed after a crash, only after a failure.
  delete[] path;
}

void Forget(const std::string& path) {
  for (std::atomic<char*>& slot : g_slots) {
    char* kept = slot.load();
    // Only the caller whose exchange turns the slot to null deletes the string, so it is released
    // once.
    if (kept && path == kept && slot.compare_exchange_strong(kept, nullptr)) {
      delete[] kept;
      return;
    }
  }
}

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// Creates `path` only if nothing is there yet.
bool CreateExclusive(const std::string& path) {
#ifdef _WIN32
  const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0666);
  if (fd < 0) return false;
  _close(fd);
#else
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
#endif
  return true;
}

bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

std::unique_ptr<AtomicOutputFile> AtomicOutputFile::Create(const std::string& target,
                                                           std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (fs::is_directory(target, ignored)) {
    *error = target + ": is a folder; name a file to write";
    return nullptr;
  }
  const fs::path path(target);
  const fs::path folder = path.parent_path();
  // Shared by all calls in the process, so two outputs for one target get different names; the
  // process id keeps processes apart.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "." + path.filename().string() + ".sehost-" +
                             std::to_string(ProcessId()) + "-" + std::to_string(counter++) + ".tmp";
    // For "sound/out.wav" in process 812 with the counter at 0 this is
    // "sound/.out.wav.sehost-812-0.tmp"; with no folder in the target it lies in the current
    // directory.
    const std::string temporary = (folder / name).string();
    // Recorded first: a child killed right after making it still has it removed by its parent.
    if (KeepingOutputsInLedger()) RecordTemporaryMade(temporary, target);
    errno = 0;
    if (CreateExclusive(temporary)) {
      return std::unique_ptr<AtomicOutputFile>(new AtomicOutputFile(target, temporary));
    }
    // Only a name already taken is worth another try, with the next counter value.
    if (errno != EEXIST) {
      const bool no_folder = !folder.empty() && !fs::is_directory(folder, ignored);
      *error = target + ": cannot write the file: " +
               (no_folder ? std::string("its folder does not exist") : std::strerror(errno)) +
               ". Check that its folder exists and is writable.";
      return nullptr;
    }
  }
  *error = target + ": cannot write the file: no free temporary name beside it";
  return nullptr;
}

AtomicOutputFile::AtomicOutputFile(std::string target, std::string temporary)
    : m_target(std::move(target)), m_temporary(std::move(temporary)) {
  char* kept = new char[m_temporary.size() + 1];
  std::memcpy(kept, m_temporary.c_str(), m_temporary.size() + 1);
  Keep(kept);
}

AtomicOutputFile::~AtomicOutputFile() { Abandon(); }

std::unique_ptr<AtomicOutputFile> AtomicOutputFile::Adopt(const std::string& temporary,
                                                          const std::string& target) {
  return std::unique_ptr<AtomicOutputFile>(new AtomicOutputFile(target, temporary));
}

bool AtomicOutputFile::Commit(std::string* error) {
  if (m_done) return true;
  if (KeepingOutputsInLedger()) {
    // The parent renames it once the whole command has succeeded.
    RecordTemporaryFinished(m_temporary);
    // From here neither the destructor nor RemoveUncommittedOutputs touches the temporary: it must
    // outlive this process for the parent to find.
    m_done = true;
    Forget(m_temporary);
    return true;
  }
  if (!RenameOver(m_temporary, m_target)) {
    *error = m_target + ": cannot replace the file: " + std::strerror(errno);
    Abandon();
    return false;
  }
  m_done = true;
  // Forgotten only after the rename: a signal between the two unlinks a name that is already gone,
  // while the opposite order could leave the temporary behind.
  Forget(m_temporary);
  return true;
}

void AtomicOutputFile::Abandon() {
  if (m_done) return;
  m_done = true;
  std::remove(m_temporary.c_str());
  Forget(m_temporary);
}

void RemoveUncommittedOutputs() noexcept {
  // Slots are read but not cleared or freed, because delete is not allowed in a signal handler.
  for (std::atomic<char*>& slot : g_slots) {
    if (char* path = slot.load()) {
#ifdef _WIN32
      _unlink(path);
#else
      unlink(path);
#endif
    }
  }
}

}  // namespace se_host
