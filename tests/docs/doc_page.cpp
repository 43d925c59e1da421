/*
 * Turns a Markdown file into a Page of commands, links and heading anchors. ReadPage walks the
 * lines once, flipping between prose and fenced code: prose gives up its anchors, links and inline
 * commands at once, while fenced lines are only stored. The stored blocks become command groups
 * after the last line, because a text block's meaning can depend on the shell block before it. A
 * final sort puts inline and block commands into one page order.
 */
#include "doc_page.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <utility>

namespace se_doc {
namespace {

struct Fence {
  std::string info;  // the word after the opening backticks
  // Fence and body line numbers are the page's own, from 1, so that findings can point into the
  // page.
  int open_line = 0;
  int close_line = 0;
  std::vector<std::pair<int, std::string>> body;
};

std::string TrimLeft(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

bool IsShellInfo(const std::string& info) {
  // The whole rest of the fence line is compared, so "sh" counts and "sh title" does not.
  return info == "sh" || info == "bash" || info == "shell";
}

// A shell comment starts with a '#' at the start of a word, outside quotes.
std::string WithoutComment(const std::string& line) {
  // The quote character now open, or 0 outside quotes; only the same character closes it, so the
  // apostrophe in "it's" does not.
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      // "make # all" is cut at index 5 and trimmed to "make", while the '#' of "a#b" follows no
      // blank and stays.
      return TrimRight(line.substr(0, i));
    }
  }
  return TrimRight(line);
}

// "a && b" as its commands, each run only if the one before succeeded.
std::vector<std::string> SplitAtAnd(const std::string& command) {
  std::vector<std::string> pieces;
  std::string piece;
  char quote = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '&' && i + 1 < command.size() && command[i + 1] == '&') {
      pieces.push_back(TrimRight(TrimLeft(piece)));
      piece.clear();
      // Steps over the second '&'; the loop's own increment then moves past it. A single '&' is
      // ordinary text of its piece.
      ++i;
      continue;
    }
    piece += c;
  }
  pieces.push_back(TrimRight(TrimLeft(piece)));
  // Empty pieces go, so "a &&" gives just "a", and text of blanks alone gives no command.
  std::vector<std::string> kept;
  for (std::string& text : pieces) {
    if (!text.empty()) kept.push_back(std::move(text));
  }
  return kept;
}

// The word that ends the here-document a command starts, if it starts one.
std::string HereDocumentEnd(const std::string& command) {
  // Group 1 is the bare word: "cat <<'EOF' > f" gives EOF, without its quotes.
  static const std::regex kHereDocument(R"(<<-?\s*['"]?([A-Za-z_][A-Za-z_0-9]*)['"]?)");
  std::smatch match;
  return std::regex_search(command, match, kHereDocument) ? match[1].str() : std::string();
}

std::vector<ShownCommand> ShellCommands(const Fence& fence) {
  std::vector<ShownCommand> commands;
  ShownCommand current;
  bool continuing = false;
  std::string here_document_end;
  for (const auto& [line, raw] : fence.body) {
    if (!here_document_end.empty()) {
      // Body lines are taken raw, before any comment is cut, so lines that start with '#' and
      // blank lines survive.
      current.text += "\n" + raw;
      if (TrimRight(TrimLeft(raw)) == here_document_end) {
        here_document_end.clear();
        commands.push_back(current);
      }
      continue;
    }
    std::string code = WithoutComment(raw);
    // A blank or comment line is skipped between commands, but after a backslash it must go
    // through, since it ends the continued command.
    if (code.empty() && !continuing) continue;
    if (continuing) {
      current.text += " " + TrimLeft(code);
    } else {
      current = ShownCommand{};
      current.line = line;
      current.text = TrimLeft(code);
    }
    // Comments and trailing blanks are gone by now, so a continuing backslash is the last
    // character. "cmake \" followed by "  -B build" becomes "cmake -B build", numbered by its
    // first line.
    continuing = !current.text.empty() && current.text.back() == '\\';
    if (continuing) {
      current.text = TrimRight(current.text.substr(0, current.text.size() - 1));
      continue;
    }
    here_document_end = HereDocumentEnd(current.text);
    // A command with a here-document stays whole, "&&" included, and is stored when its end word
    // arrives; others are split here, each piece keeping the first line's number.
    if (here_document_end.empty()) {
      for (const std::string& piece : SplitAtAnd(current.text)) {
        commands.push_back(ShownCommand{current.line, piece, {}, 0});
      }
    }
  }
  return commands;
}

// "$ command" lines, each followed by the lines it printed.
std::vector<ShownCommand> TranscriptCommands(const Fence& fence) {
  std::vector<ShownCommand> commands;
  for (const auto& [line, raw] : fence.body) {
    // The prompt must stand in the first column. Lines before the first prompt belong to no
    // command and are dropped.
    if (StartsWith(raw, "$ ")) {
      ShownCommand command;
      command.line = line;
      command.text = TrimRight(raw.substr(2));
      commands.push_back(command);
    } else if (!commands.empty()) {
      ShownCommand& command = commands.back();
      if (command.output.empty()) command.output_line = line;
      command.output.push_back(raw);
    }
  }
  for (ShownCommand& command : commands) {
    // Only trailing blank lines go, such as those that space out two prompts; blank lines inside
    // the output stay.
    while (!command.output.empty() && TrimLeft(command.output.back()).empty()) {
      command.output.pop_back();
    }
  }
  return commands;
}

bool ShowsTranscriptCommands(const Fence& fence) {
  for (const auto& line : fence.body) {
    if (StartsWith(line.second, "$ ")) return true;
  }
  return false;
}

// Inline code is no link, and a link's text may hold inline code: both leave before links are
// read.
std::string WithoutInlineCode(const std::string& line) {
  static const std::regex kInlineCode("`[^`]*`");
  // A link written inside backticks vanishes, while [`x`](a.md) becomes [code](a.md) and is still
  // found.
  return std::regex_replace(line, kInlineCode, "code");
}

void ReadInlineCommands(const std::string& line, int number, Page& page) {
  static const std::regex kInlineCode("`([^`]+)`");
  for (std::sregex_iterator it(line.begin(), line.end(), kInlineCode), end; it != end; ++it) {
    const std::string span = (*it)[1].str();
    static const std::regex kScript(R"(^scripts/\S+\.sh( .*)?$)");
    if (!std::regex_match(span, kScript) && span.find("--preset") == std::string::npos) continue;
    CommandGroup group;
    // A chained span becomes one group, so its commands run in order from the same folder.
    for (const std::string& piece : SplitAtAnd(span)) {
      group.commands.push_back(ShownCommand{number, piece, {}, 0});
    }
    page.groups.push_back(group);
  }
}

}  // namespace

std::string HeadingAnchor(const std::string& heading) {
  std::string anchor;
  // The byte is unsigned because isalnum and tolower are undefined for negative values. "Build &
  // test" gives "build--test": the '&' drops out and both spaces become hyphens.
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(c));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

std::vector<std::string> CommandWords(const std::string& text) {
  const std::string first_line = text.substr(0, text.find('\n'));
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word` so that a quoted empty argument, "", still counts as a word. Quotes
  // inside a word join it: a"b c"d is the one word ab cd.
  bool in_word = false;
  char quote = 0;
  for (char c : first_line) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

Page ReadPage(const std::filesystem::path& file, const std::string& name) {
  Page page;
  page.file = file;
  page.name = name;
  // If the file cannot be opened, the loop never runs and the page comes back with only its file
  // and name.
  std::ifstream in(file);
  std::vector<Fence> fences;
  bool in_fence = false;
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // Fences are looked for after the indentation, so blocks inside list items count too; their
    // body lines keep their indentation.
    const std::string trimmed = TrimLeft(raw);
    if (StartsWith(trimmed, "```")) {
      if (in_fence) {
        fences.back().close_line = number;
      } else {
        Fence fence;
        fence.info = TrimRight(trimmed.substr(3));
        fence.open_line = number;
        fences.push_back(fence);
      }
      in_fence = !in_fence;
      continue;
    }
    if (in_fence) {
      fences.back().body.emplace_back(number, raw);
      continue;
    }
    static const std::regex kHeading(R"(^#{1,6}\s+(.*?)\s*#*\s*$)");
    std::smatch heading;
    // Reads the raw line, so a heading's inline code stays in its anchor: "## `foo` flag ##" gives
    // "foo-flag".
    if (std::regex_match(raw, heading, kHeading)) page.anchors.insert(HeadingAnchor(heading[1]));
    static const std::regex kLink(R"(\]\(([^)\s]+)(\s+"[^"]*")?\))");
    const std::string text = WithoutInlineCode(raw);
    for (std::sregex_iterator it(text.begin(), text.end(), kLink), end; it != end; ++it) {
      page.links.push_back(Link{number, (*it)[1].str()});
    }
    // Needs the raw line as well, since `text` has lost its code spans.
    ReadInlineCommands(raw, number, page);
  }

  // Blocks in page order; a text block of output alone belongs to the shell block just before.
  const Fence* previous = nullptr;
  for (const Fence& fence : fences) {
    if (IsShellInfo(fence.info)) {
      page.groups.push_back(CommandGroup{ShellCommands(fence)});
    } else if (fence.info == "text" && ShowsTranscriptCommands(fence)) {
      page.groups.push_back(CommandGroup{TranscriptCommands(fence)});
    } else if (fence.info == "text" && previous && IsShellInfo(previous->info) &&
               previous->close_line + 2 == fence.open_line &&
               !page.groups.back().commands.empty()) {
      ShownCommand& last = page.groups.back().commands.back();
      last.output_line = fence.open_line + 1;
      for (const auto& line : fence.body) last.output.push_back(line.second);
    }
    // Set for every kind of block, so a block of another language in between cuts the output off
    // from the shell block.
    previous = &fence;
  }
  // Inline commands were read first; the checks report in page order.
  std::stable_sort(page.groups.begin(), page.groups.end(),
                   [](const CommandGroup& a, const CommandGroup& b) {
                     const int a_line = a.commands.empty() ? 0 : a.commands.front().line;
                     const int b_line = b.commands.empty() ? 0 : b.commands.front().line;
                     return a_line < b_line;
                   });
  return page;
}

}  // namespace se_doc
