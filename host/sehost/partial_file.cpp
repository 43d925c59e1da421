/*
 * Derives a temporary name in the target's own folder, renames that file onto the target on
 * commit, and otherwise deletes it on destruction.
 */
#include "partial_file.h"

#include <filesystem>
#include <system_error>

namespace sehost {

PartialFile::PartialFile(std::string path) : m_path(std::move(path)) {
  const std::filesystem::path final_path(m_path);
  // stem() drops just the last extension, so "a.tar.gz" becomes "a.tar.partial.gz".
  std::filesystem::path partial = final_path.parent_path() / final_path.stem();
  partial += ".partial";
  partial += final_path.extension();
  m_partial = partial.string();
}

PartialFile::~PartialFile() {
  if (m_committed) return;
  // A destructor cannot report a failure.
  std::error_code ignored;
  std::filesystem::remove(m_partial, ignored);
}

bool PartialFile::Commit(std::string* error) {
  std::error_code code;
  std::filesystem::rename(m_partial, m_path, code);
  if (code) {
    *error = m_path + ": the finished file could not take its name: " + code.message();
    return false;
  }
  m_committed = true;
  return true;
}

}  // namespace sehost
