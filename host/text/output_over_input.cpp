/*
 * Compares each output path with the files read and with the earlier outputs, and words the first
 * clash as a message.
 */
#include "output_over_input.h"

#include <filesystem>
#include <system_error>

namespace se_host {

namespace fs = std::filesystem;

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
  // At least one file is missing, so there is no identity to compare. weakly_canonical resolves
  // the part of the path that exists, links included, and keeps the rest as text.
  const fs::path left = fs::weakly_canonical(fs::absolute(a, error), error);
  const fs::path right = fs::weakly_canonical(fs::absolute(b, error), error);
  return left.lexically_normal() == right.lexically_normal();
}

std::string OutputOverInput(const std::vector<NamedFile>& read,
                            const std::vector<NamedFile>& written) {
  for (std::size_t i = 0; i < written.size(); ++i) {
    for (const NamedFile& input : read) {
      if (SameFile(written[i].path, input.path)) {
        return written[i].what + " would write over " + input.path + ", which " + input.what +
               " reads; write the output to another file";
      }
    }
    // Stopping at `i` tests each pair once and never an output against itself.
    for (std::size_t j = 0; j < i; ++j) {
      if (SameFile(written[i].path, written[j].path)) {
        return written[i].what + " and " + written[j].what +
               " name the same file; give each output its own";
      }
    }
  }
  return "";
}

}  // namespace se_host
