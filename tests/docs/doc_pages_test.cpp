// The pages of the checkout against the tree and this build, and the checks against a page that
// went stale in every way they look for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "command_runner.h"
#include "doc_checks.h"

namespace {

namespace fs = std::filesystem;
using se_doc::DocTree;
using se_doc::Page;

// The name keeps one test's scratch folder apart from another's; the path is made absolute so that
// it still holds when the working directory changes.
DocTree Tree(const std::string& name) {
  return DocTree{SE_SOURCE_DIR, SE_BUILD_DIR, fs::absolute(se_test::ScratchFolder(name))};
}

std::vector<Page> CheckoutPages() {
  std::vector<Page> pages = se_doc::ReadPages(SE_SOURCE_DIR, "tests/docs/stale_pages");
  // With no pages read, the loops of the tests below would find nothing wrong and pass, so a page
  // known to exist must be among them.
  const bool has_readme = std::any_of(pages.begin(), pages.end(),
                                      [](const Page& page) { return page.name == "README.md"; });
  // EXPECT rather than ASSERT, which returns without a value and so cannot be used in a function
  // that returns one.
  EXPECT_TRUE(has_readme) << "the pages were not found under " << SE_SOURCE_DIR;
  return pages;
}

std::string Listed(const std::vector<std::string>& findings) {
  std::string text;
  for (const std::string& finding : findings) text += finding + "\n";
  return text;
}

TEST(DocLinks, EveryRelativeLinkResolves) {
  std::vector<std::string> findings;
  for (const Page& page : CheckoutPages()) {
    for (std::string& finding : se_doc::CheckLinks(page)) findings.push_back(std::move(finding));
  }
  // Findings of all pages are gathered first, so one failure lists every stale link.
  EXPECT_TRUE(findings.empty()) << Listed(findings);
}

TEST(DocCommands, EveryShownCommandRunsOrIsRunByTheTestCommand) {
  // One tree serves all pages, so their commands share a scratch folder.
  const DocTree tree = Tree("docs");
  std::vector<std::string> findings;
  for (const Page& page : CheckoutPages()) {
    for (std::string& finding : se_doc::CheckCommands(page, tree)) {
      findings.push_back(std::move(finding));
    }
  }
  EXPECT_TRUE(findings.empty()) << Listed(findings);
}

TEST(DocChecks, AStalePageIsCaughtWhereItWentStale) {
  const std::vector<Page> pages = se_doc::ReadPages(SE_STALE_PAGES_DIR, "");
  const auto readme = std::find_if(pages.begin(), pages.end(),
                                   [](const Page& page) { return page.name == "README.md"; });
  // Stops the test here, since the end iterator must not be dereferenced below.
  ASSERT_NE(readme, pages.end());
  std::vector<std::string> findings = se_doc::CheckLinks(*readme);
  for (std::string& finding : se_doc::CheckCommands(*readme, Tree("stale_docs"))) {
    findings.push_back(std::move(finding));
  }

  struct Expected {
    const char* where;
    const char* says;
  };
  const Expected kExpected[] = {
      {"README.md:5: ", "the link to docs/render.md names no file"},
      {"README.md:6: ", "the link to docs/validate.md#adding-a-check names no heading there"},
      {"README.md:10: ", "there is no scripts/no_such_script.sh"},
      {"README.md:11: ", "`frobnicate --all`: shown, but neither run here"},
      {"README.md:12: ", "--pins-only`: exits with 2"},
      {"README.md:18: ",
       "no longer prints this line, or not in this order:\n  Name        Zintar Kettra"},
      {"README.md:22: ", "`cmake --preset nightly`: CMakePresets.json has no such preset: nightly"},
      {"README.md:22: ", "`ctest --preset nightly`: CMakePresets.json has no such preset: nightly"},
  };
  // The loop indexes kExpected by finding, so a surplus finding would read past its end; ASSERT
  // stops before that.
  ASSERT_EQ(findings.size(), std::size(kExpected)) << Listed(findings);
  for (std::size_t i = 0; i < findings.size(); ++i) {
    EXPECT_EQ(findings[i].rfind(kExpected[i].where, 0), 0u) << findings[i];
    EXPECT_NE(findings[i].find(kExpected[i].says), std::string::npos) << findings[i];
  }
}

}  // namespace
