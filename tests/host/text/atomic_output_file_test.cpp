// Outputs renamed into place: the old file stays until the new one is whole, and no temporary
// outlives its output.
#include "atomic_output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Read in binary so that no line ending is translated. A file that cannot be opened gives an empty
// string and not an error, which still differs from the texts compared here.
std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Emptied before use, because the tests count the folder's entries and a leftover from an earlier
// run would upset the count.
fs::path Folder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("sehost_atomic_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Counts what lies directly in the folder, temporaries included; the braces make the end iterator.
std::size_t Entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(AtomicOutputFile, TheTargetChangesOnlyOnCommit) {
  const fs::path folder = Folder("commit");
  const fs::path target = folder / "out.txt";
  std::ofstream(target) << "old";
  // The abandoned round must come first: it leaves the old text for the second round, whereas a
  // commit would leave the new text and fail the check for the old one.
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    std::string error;
    std::unique_ptr<se_host::AtomicOutputFile> output =
        se_host::AtomicOutputFile::Create(target.string(), &error);
    ASSERT_TRUE(output) << error;
    // A temporary beside its target is on the same filesystem, which a rename in one step needs.
    EXPECT_EQ(fs::path(output->TemporaryPath()).parent_path(), folder);
    // The unnamed stream closes at the end of the statement, so the text is on file before the
    // commit renames it.
    std::ofstream(output->TemporaryPath()) << "new";
    EXPECT_EQ(Contents(target), "old");
    if (commit) {
      ASSERT_TRUE(output->Commit(&error)) << error;
      EXPECT_EQ(Contents(target), "new");
    } else {
      output.reset();  // abandoned: a failed command
      EXPECT_EQ(Contents(target), "old");
    }
    // After a commit the output object still exists, so its temporary must be gone through the
    // rename itself and not through the destructor.
    EXPECT_EQ(Entries(folder), 1u) << "a temporary was left behind";
  }
}

TEST(AtomicOutputFile, UncommittedTemporariesGoWhenTheProcessDies) {
  const fs::path folder = Folder("signal");
  std::string error;
  auto first = se_host::AtomicOutputFile::Create((folder / "a.wav").string(), &error);
  auto second = se_host::AtomicOutputFile::Create((folder / "b.wav").string(), &error);
  ASSERT_TRUE(first && second) << error;
  ASSERT_TRUE(second->Commit(&error)) << error;
  // These are b.wav and the temporary of a.wav.
  EXPECT_EQ(Entries(folder), 2u);
  // It takes no argument and both objects are still alive, so the temporaries have to be found
  // without their owners. The committed b.wav must no longer be among them.
  se_host::RemoveUncommittedOutputs();  // what a fatal signal's handler calls
  EXPECT_EQ(Entries(folder), 1u);
  EXPECT_TRUE(fs::exists(folder / "b.wav"));
}

TEST(AtomicOutputFile, RefusesFoldersAndMissingFolders) {
  const fs::path folder = Folder("refusals");
  std::string error;
  EXPECT_FALSE(se_host::AtomicOutputFile::Create(folder.string(), &error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  // The folder in the middle is not created on the way; the target's own folder must already
  // exist.
  EXPECT_FALSE(se_host::AtomicOutputFile::Create((folder / "no" / "x.wav").string(), &error));
  EXPECT_NE(error.find("its folder does not exist"), std::string::npos) << error;
}

}  // namespace
