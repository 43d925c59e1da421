/*
 * Holds documentation pages to the checkout they describe: links must name existing files and
 * headings, and shown commands must either run here or match a form that the scripts and tests
 * run. ReadPages gathers the Markdown files; CheckLinks and CheckCommands each take one page and
 * return findings as text, an empty vector meaning nothing to report. CheckCommands gives each
 * command group a scratch folder and feeds its commands in order to CheckCommand, which runs some
 * through a shell and compares others with the script texts that Known reads once. A Block carries
 * state from one command to the next, so the page's order matters.
 */
#include "doc_checks.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "command_runner.h"

namespace se_doc {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) { return se_test::ReadWholeFile(file.string()); }

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Where(const Page& page, int line) { return page.name + ":" + std::to_string(line); }

// What the command looks like on one line, for messages.
std::string Shown(const ShownCommand& command) {
  // Without a newline, find answers npos and substr takes the whole text; the sizes then agree and
  // no " ..." is added. A two-line command shows its first line followed by " ...".
  const std::string first = command.text.substr(0, command.text.find('\n'));
  return "`" + first + (first.size() < command.text.size() ? " ...`" : "`");
}

// What the checkout says about who runs what, read once.
struct TestCommand {
  // Names of the presets that are not hidden, as a command line could give them.
  std::set<std::string> configure_presets, build_presets, test_presets;
  std::set<std::string> built_presets;   // the presets scripts/build.sh builds
  std::set<std::string> tested_presets;  // the presets scripts/test.sh tests
  std::set<std::string> scripts;         // scripts/test.sh and every script it runs, by file name
  std::string build_files;               // every CMake file and CMakePresets.json, one text
  // Searched for the names of environment variables that a page sets. Markdown is not part of it,
  // so a variable mentioned only in a page does not count as read.
  std::string sources;                   // every source and script, one text
  std::string package_test;              // scripts/package_test.sh
  std::string fuzz_script;               // scripts/fuzz.sh
  std::string fuzz_build;                // fuzz/CMakeLists.txt
  std::string lv2_hosts_test;            // the test that runs the LV2 hosts on the bundles
};

// Takes the words of the script's first `for preset in ...;` loop: `for preset in a b; do` gives a
// and b. The words are taken literally, with no shell expansion. A script without such a loop
// gives an empty set, and its presets then count as not run.
std::set<std::string> PresetLoop(const std::string& script) {
  static const std::regex kLoop(R"(for preset in ([^;]+);)");
  std::set<std::string> presets;
  std::smatch loop;
  if (std::regex_search(script, loop, kLoop)) {
    std::istringstream words(loop[1].str());
    for (std::string word; words >> word;) presets.insert(word);
  }
  return presets;
}

// Judges by the first path component alone: build/x, build-old/x and .git/x match, src/build does
// not. `relative` must not be empty, since its first component is dereferenced.
bool IsBuildTree(const fs::path& relative) {
  const std::string top = relative.begin()->string();
  return StartsWith(top, "build") || StartsWith(top, ".");
}

TestCommand ReadTestCommand(const fs::path& source) {
  TestCommand known;
  const nlohmann::json presets = nlohmann::json::parse(ReadText(source / "CMakePresets.json"));
  const std::pair<const char*, std::set<std::string>*> lists[] = {
      {"configurePresets", &known.configure_presets},
      {"buildPresets", &known.build_presets},
      {"testPresets", &known.test_presets}};
  for (const auto& [key, names] : lists) {
    // A missing list reads as an empty array, but a visible preset without a name throws.
    for (const auto& preset : presets.value(key, nlohmann::json::array())) {
      // CMake refuses a hidden preset on the command line; it exists only for others to inherit
      // from.
      if (!preset.value("hidden", false)) names->insert(preset.at("name").get<std::string>());
    }
  }
  known.built_presets = PresetLoop(ReadText(source / "scripts/build.sh"));
  known.tested_presets = PresetLoop(ReadText(source / "scripts/test.sh"));

  static const std::regex kScript(R"(scripts/([A-Za-z0-9_.-]+\.sh))");
  // Follows script names outwards from test.sh. Any mention of scripts/NAME.sh in a script's text
  // counts, wherever it stands, and the file it names is then read in turn.
  std::vector<std::string> pending = {"test.sh"};
  while (!pending.empty()) {
    const std::string script = pending.back();
    pending.pop_back();
    // A script already seen is skipped, which ends the loop even when two scripts name each other.
    if (!known.scripts.insert(script).second) continue;
    const std::string text = ReadText(source / "scripts" / script);
    for (std::sregex_iterator it(text.begin(), text.end(), kScript), end; it != end; ++it) {
      pending.push_back((*it)[1].str());
    }
  }

  // Added by hand because the walk below picks files by CMakeLists.txt or extension, and a .json
  // file matches neither.
  known.build_files = ReadText(source / "CMakePresets.json");
  for (fs::recursive_directory_iterator it(source), end; it != end; ++it) {
    const fs::path relative = fs::relative(it->path(), source);
    if (it->is_directory() && IsBuildTree(relative)) {
      // Keeps the walk out of build trees and dot folders, whose generated or copied files would
      // otherwise count as the checkout's own sources.
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = it->path().filename().string();
    const std::string extension = it->path().extension().string();
    if (name == "CMakeLists.txt" || extension == ".cmake")
      known.build_files += ReadText(it->path());
    if (extension == ".cpp" || extension == ".h" || extension == ".c" || extension == ".sh" ||
        name == "CMakeLists.txt" || extension == ".cmake") {
      // CMake files go into both texts, so a variable read only by the build still counts as read.
      known.sources += ReadText(it->path());
    }
  }
  known.package_test = ReadText(source / "scripts/package_test.sh");
  known.fuzz_script = ReadText(source / "scripts/fuzz.sh");
  known.fuzz_build = ReadText(source / "fuzz/CMakeLists.txt");
  known.lv2_hosts_test = ReadText(source / "tests/host/lv2_bridge/lv2_hosts_test.cpp");
  return known;
}

// The first call reads the checkout and later calls return that result whatever `source` they
// pass, so one process can check only one checkout. Edits made to the scripts after that call are
// not noticed.
const TestCommand& Known(const fs::path& source) {
  static const TestCommand known = ReadTestCommand(source);
  return known;
}

// Scripts a page may show that neither a test nor the test command runs: the benchmarks measure
// for minutes, on a quiet machine, and a measurement is no test.
const std::set<std::string> kRunByHand = {"bench.sh", "bench_compare.sh", "bench_x86_32.sh"};

// LV2 hosts of others, which a page may show run on a bundle as the LV2 hosts test runs them.
const std::set<std::string> kLv2Hosts = {"lv2info",  "lv2apply",     "lv2file",
                                         "lv2bench", "lv2_validate", "jalv"};

// One code block's commands, run in order in a folder of their own that looks both like the
// checkout and like a build tree, both resolving to this preset's build.
struct Block {
  fs::path folder;
  // Each command gets a new shell, which would forget these lines; RunInBlock replays them before
  // every command.
  std::string exports;               // `export` and `cd` lines, for the commands after them
  bool handed_over = false;          // an earlier command runs elsewhere, what follows it too
  std::set<std::string> configured;  // build folders an earlier `cmake -B` made
};

// Starts from an empty folder, because creating a link throws when its name is taken. remove_all
// deletes the symbolic links themselves and not what they point to, so clearing an earlier folder
// leaves the real build tree and examples alone.
void MakeFolder(Block& block, const DocTree& tree, const std::set<std::string>& presets) {
  std::error_code ignored;
  fs::remove_all(block.folder, ignored);
  fs::create_directories(block.folder / "build");
  // Every preset name leads to the one build under test: build/NAME/bin/sehost is the same program
  // for each NAME.
  for (const std::string& preset : presets) {
    fs::create_directory_symlink(tree.build, block.folder / "build" / preset);
  }
  for (const char* part : {"bin", "plugins", "tests"}) {
    fs::create_directory_symlink(tree.build / part, block.folder / part);
  }
  // The checkout's example files, which commands name as from the checkout's root.
  fs::create_directory_symlink(tree.source / "examples", block.folder / "examples");
}

se_test::CommandResult RunInBlock(const Block& block, const DocTree& tree,
                                  const std::string& text) {
  // PATH and HOME are set before the page's own exports, so a page can still override them. The
  // build's bin folder comes first in PATH, making a bare `sehost` the one just built, and HOME
  // keeps files written there inside the block's folder. If cd fails, the script ends with 99
  // rather than run the command in some other folder.
  const std::string script =
      "cd " + se_test::ShellQuoted(block.folder.string()) +
      " || exit 99\nexport PATH=" + se_test::ShellQuoted((tree.build / "bin").string()) +
      ":\"$PATH\" HOME=" + se_test::ShellQuoted(block.folder.string()) + "\n" + block.exports +
      text + "\n";
  return se_test::RunProgram("/bin/sh", {"-c", script});
}

// Applied to the page's lines and the printed ones alike, so both sides change in the same way:
// "done in 12.5 ms" becomes "done in # ms".
std::string Normalised(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  // Times differ from run to run; what is around them must not.
  static const std::regex kTime(R"([0-9]+(\.[0-9]+)? ms\b)");
  // The word boundary in the pattern leaves texts such as "3 msgs" untouched.
  return std::regex_replace(line, kTime, "# ms");
}

// Every line the page shows is printed, in the page's order (stdout and stderr each in order).
void CompareTranscript(const Page& page, const ShownCommand& command,
                       const se_test::CommandResult& result, std::vector<std::string>& findings) {
  std::vector<std::string> out = Lines(result.out), err = Lines(result.err);
  for (auto* lines : {&out, &err}) {
    std::transform(lines->begin(), lines->end(), lines->begin(), Normalised);
  }
  // Each index stands just past the last line matched in its stream. Printed lines in between are
  // skipped, so a page may leave lines out but not reorder them: with a, b, c on stdout, a page
  // showing a, c passes, while c, a fails because the search for a starts after c.
  std::size_t out_at = 0, err_at = 0;
  for (std::size_t i = 0; i < command.output.size(); ++i) {
    const std::string expected = Normalised(command.output[i]);
    // Blank lines in the page are not looked for, so they neither fail nor move an index.
    if (expected.empty()) continue;
    // stdout is tried first; a line present in both streams uses up the one on stdout. The order
    // between the two streams is not checked, as they were captured apart.
    const auto in_out = std::find(out.begin() + out_at, out.end(), expected);
    if (in_out != out.end()) {
      out_at = in_out - out.begin() + 1;
      continue;
    }
    const auto in_err = std::find(err.begin() + err_at, err.end(), expected);
    if (in_err != err.end()) {
      err_at = in_err - err.begin() + 1;
      continue;
    }
    findings.push_back(Where(page, command.output_line + static_cast<int>(i)) + ": " +
                       Shown(command) + " no longer prints this line, or not in this order:\n  " +
                       command.output[i] + "\nit printed:\n" + result.out + result.err);
    return;  // the rest would only repeat the printout
  }
}

bool IsSehost(const std::string& program) {
  return program == "sehost" || EndsWith(program, "/sehost");
}

// Answers the word after the first occurrence of `option`, or "" when the option is absent or
// stands last; callers take "" as not given. The form --option=value is not recognised.
std::string OptionValue(const std::vector<std::string>& words, const std::string& option) {
  const auto it = std::find(words.begin(), words.end(), option);
  return it != words.end() && it + 1 != words.end() ? *(it + 1) : std::string();
}

bool Has(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// "" when the test command runs a command of this form, else what is wrong.
std::string CheckScript(const std::string& program, const DocTree& tree, const TestCommand& known,
                        Block& block) {
  const fs::path script = tree.source / program;
  if (!fs::is_regular_file(script)) return "there is no " + program;
  if ((fs::status(script).permissions() & fs::perms::owner_exec) == fs::perms::none) {
    return program + " is not executable";
  }
  const std::string name = script.filename().string();
  if (known.scripts.count(name)) {
    // The script itself is not run here, so files it would make may be missing from this block's
    // folder; CheckCommand consults the flag before running sehost.
    block.handed_over = true;
    return "";
  }
  if (known.build_files.find(name) != std::string::npos) return "";  // the build or a test runs it
  if (kRunByHand.count(name)) return "";
  return program + " is run neither by scripts/test.sh nor by the build or a test";
}

// Answers "" for an accepted form, else what is wrong. The order of the branches matters: in
// `cmake --build --preset x` the word after --build is --preset, which the last branch would take
// for a build folder if the preset branches did not return first.
std::string CheckCmake(const std::vector<std::string>& words, const DocTree& tree,
                       const TestCommand& known, Block& block) {
  const bool is_ctest = words[0] == "ctest";
  const std::string preset = OptionValue(words, "--preset");
  if (!preset.empty() && Has(words, "--workflow")) {
    // A module's own presets, in the folder `sehost new` wrote.
    if (known.package_test.find("cmake --workflow --preset " + preset + ")") == std::string::npos) {
      return "scripts/package_test.sh runs no workflow " + preset;
    }
    block.handed_over = true;
    return "";
  }
  if (!preset.empty()) {
    const bool build = Has(words, "--build");
    const auto& presets = is_ctest ? known.test_presets
                          : build  ? known.build_presets
                                   : known.configure_presets;
    if (!presets.count(preset)) return "CMakePresets.json has no such preset: " + preset;
    // Configuring and building are both looked up among the presets of scripts/build.sh's loop;
    // only ctest uses those of scripts/test.sh.
    const auto& run = is_ctest ? known.tested_presets : known.built_presets;
    // The presets of the SDK's install, which scripts/package_test.sh builds and installs.
    const bool installs =
        !is_ctest && known.package_test.find((build ? "--build --preset " : "cmake --preset ") +
                                             preset + " ") != std::string::npos;
    // A preset outside the loop still passes when scripts/package_test.sh uses it. The space after
    // the name in that search keeps a name from matching a longer one that begins with it.
    if (!run.count(preset) && !installs) {
      return std::string(is_ctest ? "scripts/test.sh tests" : "scripts/build.sh builds") +
             " no preset " + preset;
    }
    return "";
  }
  const std::string installed = OptionValue(words, "--install");
  if (!installed.empty()) {
    if (known.package_test.find("cmake --install " + installed) == std::string::npos) {
      return "scripts/package_test.sh installs no " + installed;
    }
    block.handed_over = true;
    return "";
  }
  const std::string source = OptionValue(words, "-S");
  if (!source.empty()) {
    const bool made_here = fs::is_directory(block.folder / source);  // by `sehost new`
    if (!made_here && !fs::is_directory(tree.source / source)) return "there is no " + source;
    const bool built = made_here ? known.package_test.find(" new ") != std::string::npos
                                 : known.package_test.find(source) != std::string::npos;
    if (!built || known.package_test.find("cmake -S") == std::string::npos) {
      return "scripts/package_test.sh builds no project like " + source;
    }
    // Remembered for the last branch: after `cmake -S demo -B out`, both `cmake --build out` and
    // `ctest --test-dir out` are accepted. Without -B an empty name is stored, which that branch
    // never accepts.
    block.configured.insert(OptionValue(words, "-B"));
    block.handed_over = true;
    return "";
  }
  const std::string built = OptionValue(words, is_ctest ? "--test-dir" : "--build");
  // The folder is compared as text, so `./out` does not match a configured `out`.
  if (!built.empty() && block.configured.count(built)) return "";
  return "no test runs this form of " + words[0];
}

std::string CheckFuzzer(const std::string& program, const DocTree& tree, const TestCommand& known,
                        const std::vector<std::string>& words) {
  static const std::regex kFuzzer(R"(build/([^/]+)/fuzz/([A-Za-z0-9_]+))");
  std::smatch fuzzer;
  // The caller's pattern allows more characters in the target than this one. When this one does
  // not match, both groups read as empty, and the lookup of an empty preset name below ends the
  // check with a finding.
  std::regex_match(program, fuzzer, kFuzzer);
  if (!known.configure_presets.count(fuzzer[1].str())) return "no preset " + fuzzer[1].str();
  const std::string target = fuzzer[2].str();
  if (!fs::is_directory(tree.source / "fuzz/corpus" / target) ||
      known.fuzz_build.find(target) == std::string::npos) {
    return "fuzz/ builds no target " + target + " with a corpus";
  }
  if (known.fuzz_script.find("fuzz/corpus/") == std::string::npos) {
    return "scripts/fuzz.sh runs no target from its corpus";
  }
  // Corpus folders and other inputs named on the command line must exist in the checkout; words
  // not starting with fuzz/ are not examined.
  for (const std::string& word : words) {
    if (StartsWith(word, "fuzz/") && !fs::exists(tree.source / word)) return "there is no " + word;
  }
  return "";
}

// False when the command ran here and failed: what follows it in the block would read what it
// did not make.
bool CheckCommand(const Page& page, const ShownCommand& command, const DocTree& tree, Block& block,
                  std::vector<std::string>& findings) {
  const TestCommand& known = Known(tree.source);
  // Only the checks use these words; what the shell runs is the command's full text, assignments
  // included.
  std::vector<std::string> words = CommandWords(command.text);
  // NAME=VALUE before the program: the program must read NAME.
  while (!words.empty() && std::regex_match(words[0], std::regex("[A-Z_][A-Z0-9_]*=.*"))) {
    const std::string name = words[0].substr(0, words[0].find('='));
    // Looks for the name in double quotes, as a getenv call holds it, or after $ or ${, as scripts
    // and CMake files use it. A name found in none of these forms is reported, and the command is
    // still checked.
    if (known.sources.find("\"" + name + "\"") == std::string::npos &&
        known.sources.find("$" + name) == std::string::npos &&
        known.sources.find("${" + name) == std::string::npos) {
      findings.push_back(Where(page, command.line) + ": " + Shown(command) + " sets " + name +
                         ", which nothing reads");
    }
    words.erase(words.begin());
  }
  // Nothing but assignments: there is no program to check.
  if (words.empty()) return true;
  // Refers into `words`, so the vector must not be changed from here on.
  const std::string& program = words[0];
  // Records a non-empty `what` as a finding and answers whether there was none, so a branch that
  // ran the command can return the answer directly.
  const auto problem = [&](const std::string& what) {
    if (what.empty()) return true;
    findings.push_back(Where(page, command.line) + ": " + Shown(command) + ": " + what);
    return false;
  };

  if (program == "export" || program == "cd") {
    block.exports += command.text + "\n";
    return true;
  }
  if (IsSehost(program)) {
    // A file an earlier command would have built, where that command runs.
    if (block.handed_over) {
      // Words with a slash that are not options are taken for paths. If one is missing after a
      // handed-over command, such as a plug-in that command would have built, sehost is not run
      // and the block goes on. Finding the slash first also ensures the word is not empty before
      // its first character is read.
      for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].find('/') != std::string::npos && words[i][0] != '-' &&
            !fs::exists(block.folder / words[i])) {
          return true;
        }
      }
    }
    const se_test::CommandResult result = RunInBlock(block, tree, command.text);
    const bool shows_output = !command.output.empty();
    // Status 1 is accepted when the page shows output, which the comparison below then judges.
    // Without shown output, 1 is a failure, and any other non-zero status fails either way.
    if (result.exit_status != 0 && !(shows_output && result.exit_status == 1)) {
      return problem("exits with " + std::to_string(result.exit_status) + ":\n" + result.err);
    }
    CompareTranscript(page, command, result, findings);
    // A differing transcript is a finding but does not stop the block, since the command did run
    // and later ones can use what it made.
    return true;
  }
  // These run for their effect on the folder, such as a file that a later sehost command reads;
  // output shown for them is not compared.
  if (program == "cat" || program == "mkdir" || program == "echo") {
    const se_test::CommandResult result = RunInBlock(block, tree, command.text);
    return result.exit_status == 0 || problem("fails: " + result.err);
  }
  // From here on nothing runs: a failed check leaves the block's folder as it was.
  if (StartsWith(program, "scripts/")) {
    problem(CheckScript(program, tree, known, block));
  } else if (program == "cmake" || program == "ctest") {
    problem(CheckCmake(words, tree, known, block));
  } else if (std::regex_match(program, std::regex("build/[^/]+/fuzz/[^/]+"))) {
    problem(CheckFuzzer(program, tree, known, words));
  } else if (kLv2Hosts.count(program)) {
    problem(known.lv2_hosts_test.find(program + " ") != std::string::npos
                ? ""
                : "tests/host/lv2_bridge/lv2_hosts_test.cpp runs no " + program);
  } else {
    problem(
        "shown, but neither run here nor of a form the test command runs; run it in a test, or "
        "say in tests/docs/doc_checks.cpp what runs it");
  }
  return true;
}

}  // namespace

// `skip` is a folder relative to `source`, matched by its exact path; an empty one skips nothing.
std::vector<Page> ReadPages(const fs::path& source, const fs::path& skip) {
  std::vector<Page> pages;
  for (fs::recursive_directory_iterator it(source), end; it != end; ++it) {
    const fs::path relative = fs::relative(it->path(), source);
    if (it->is_directory() && (IsBuildTree(relative) || relative == skip)) {
      it.disable_recursion_pending();
    } else if (it->is_regular_file() && it->path().extension() == ".md") {
      pages.push_back(ReadPage(it->path(), relative.generic_string()));
    }
  }
  // Directory iteration has no fixed order; sorting by name keeps the findings in the same order
  // from run to run.
  std::sort(pages.begin(), pages.end(),
            [](const Page& a, const Page& b) { return a.name < b.name; });
  return pages;
}

std::vector<std::string> CheckLinks(const Page& page) {
  std::vector<std::string> findings;
  for (const Link& link : page.links) {
    // Web and mail addresses are passed over, so checking needs no network.
    if (link.target.find("://") != std::string::npos || StartsWith(link.target, "mailto:")) {
      continue;
    }
    // Splits at the first #: "guide.md#setup" gives the path guide.md and the anchor setup.
    // "#setup" has an empty path and means this page, while "guide.md#" has an empty anchor and
    // only needs the file to exist.
    const std::string path = link.target.substr(0, link.target.find('#'));
    const std::string anchor =
        path.size() < link.target.size() ? link.target.substr(path.size() + 1) : std::string();
    // Relative links start from the folder of the page that holds them, not from the checkout's
    // root.
    const fs::path target = path.empty() ? page.file : page.file.parent_path() / path;
    const std::string where = Where(page, link.line) + ": the link to " + link.target;
    if (!fs::exists(target)) {
      findings.push_back(where + " names no file");
      continue;
    }
    if (anchor.empty()) continue;
    // Another page is read anew for each link with an anchor; the current page's headings are
    // already at hand.
    const std::set<std::string> anchors =
        path.empty() ? page.anchors : ReadPage(target, path).anchors;
    if (!anchors.count(anchor)) findings.push_back(where + " names no heading there");
  }
  return findings;
}

std::vector<std::string> CheckCommands(const Page& page, const DocTree& tree) {
  std::vector<std::string> findings;
  int serial = 0;
  for (const CommandGroup& group : page.groups) {
    Block block;
    // Numbering restarts at block0 on each call, and MakeFolder clears what an earlier page left
    // there. Calls that share a scratch folder must therefore not run at the same time.
    block.folder = tree.scratch / ("block" + std::to_string(serial++));
    MakeFolder(block, tree, Known(tree.source).configure_presets);
    for (const ShownCommand& command : group.commands) {
      // Gives up only on this group; the next one starts in a folder of its own.
      if (!CheckCommand(page, command, tree, block, findings)) break;
    }
  }
  return findings;
}

}  // namespace se_doc
