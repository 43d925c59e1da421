// The checks that keep the pages true: their links resolve, and every command they show is
// either run here, against this build, or of a form the test command is known to run.
#ifndef SE_TESTS_DOCS_DOC_CHECKS_H
#define SE_TESTS_DOCS_DOC_CHECKS_H

#include <filesystem>
#include <string>
#include <vector>

#include "doc_page.h"

namespace se_doc {

struct DocTree {
  std::filesystem::path source;   // the checkout
  std::filesystem::path build;    // this preset's build tree: every build/<preset>/ a page names
  std::filesystem::path scratch;  // where shown commands run, a fresh folder for each block
};

// Every page under `source`: the *.md files outside build trees, hidden folders and `skip`
// (relative to `source`).
std::vector<Page> ReadPages(const std::filesystem::path& source, const std::filesystem::path& skip);

// Each finding reads "page:line: what is wrong".
std::vector<std::string> CheckLinks(const Page& page);
std::vector<std::string> CheckCommands(const Page& page, const DocTree& tree);

}  // namespace se_doc

#endif  // SE_TESTS_DOCS_DOC_CHECKS_H
