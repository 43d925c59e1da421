// A result file written under a temporary name beside its own and renamed to it once complete,
// so that a run that fails leaves no half-written file under the name the user gave.
#ifndef SE_HOST_SEHOST_PARTIAL_FILE_H
#define SE_HOST_SEHOST_PARTIAL_FILE_H

#include <string>

namespace sehost {

class PartialFile {
 public:
  // "dir/out.wav" is written as "dir/out.partial.wav": the extension, which picks the file
  // type, stays.
  explicit PartialFile(std::string path);
  ~PartialFile();  // removes the temporary file unless it was committed
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  const std::string& Path() const { return m_path; }
  const std::string& Partial() const { return m_partial; }
  // Renames the temporary file to the path; answers false with the reason in `error`.
  bool Commit(std::string* error);

 private:
  std::string m_path;
  std::string m_partial;
  bool m_committed = false;
};

}  // namespace sehost

#endif  // SE_HOST_SEHOST_PARTIAL_FILE_H
