// A documentation page as the doc tests read it: the shell commands it shows, the output it
// shows them printing, its relative links and the anchors of its headings.
#ifndef SE_TESTS_DOCS_DOC_PAGE_H
#define SE_TESTS_DOCS_DOC_PAGE_H

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace se_doc {

struct ShownCommand {
  int line = 0;      // the page's line the command starts on, from 1
  std::string text;  // as a shell reads it: continuations joined, a here-document's body kept
  std::vector<std::string> output;  // the lines a transcript shows it printing, if any
  int output_line = 0;              // the page's line of the first of them
};

// The commands of one code block, run in order from one folder (a block's later commands read
// what its earlier ones wrote).
struct CommandGroup {
  std::vector<ShownCommand> commands;
};

struct Link {
  int line = 0;
  std::string target;  // as written, anchor included
};

struct Page {
  std::filesystem::path file;
  std::string name;  // relative to the checkout, for messages
  std::vector<CommandGroup> groups;
  std::vector<Link> links;
  std::set<std::string> anchors;  // the anchors of its headings, as a link names them
};

// Code blocks marked sh, bash or shell hold commands; a text block is a transcript when its
// commands start with "$ ", and a text block of output alone, one blank line after a shell block,
// is what that block's last command prints. Commands of inline code spans count where a reader
// would copy them: spans that start with a script of scripts/ or that name a preset.
Page ReadPage(const std::filesystem::path& file, const std::string& name);

// The anchor a heading's text gets: lower case, punctuation dropped, spaces as hyphens.
std::string HeadingAnchor(const std::string& heading);

// The words of a command's first line, quotes removed; a here-document's body is not read.
std::vector<std::string> CommandWords(const std::string& text);

inline bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace se_doc

#endif  // SE_TESTS_DOCS_DOC_PAGE_H
