// Whether a command's outputs would be written over a file it reads, or over each other: both
// lose the user's data once the output is renamed into place, so they are refused first.
#ifndef SE_HOST_OUTPUT_OVER_INPUT_H
#define SE_HOST_OUTPUT_OVER_INPUT_H

#include <string>
#include <vector>

namespace se_host {

// Whether two paths name one file: the same file where both exist (links included), else the
// same place once made absolute and normal.
bool SameFile(const std::string& a, const std::string& b);

// A file a command names, and how it names it ("-i Input=in.wav", "the patch file").
struct NamedFile {
  std::string what;
  std::string path;
};

// The first output that names a file read, or another output, as a message saying what to do;
// empty when every output has a file of its own.
std::string OutputOverInput(const std::vector<NamedFile>& read,
                            const std::vector<NamedFile>& written);

}  // namespace se_host

#endif  // SE_HOST_OUTPUT_OVER_INPUT_H
