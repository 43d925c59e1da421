// sehost new NAME [--dir DIR]: writes the skeleton of a new module, ready to build against the
// installed SDK and to check with sehost.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "shell_quote.h"
#include "skeleton_templates.h"

namespace sehost {
namespace {

namespace fs = std::filesystem;

struct NewOptions {
  std::string name;
  std::string dir;  // empty: ./NAME
};

// The prefix this sehost was installed into, when it runs from an installed SDK; empty when it
// runs from a build tree or its location cannot be found.
std::string InstalledPrefix() {
  // The link is resolved to the real executable, then two levels are dropped: /opt/sdk/bin/sehost
  // gives /opt/sdk. Where /proc does not exist, the error leads to the empty answer.
  std::error_code error;
  const fs::path exe = fs::canonical("/proc/self/exe", error);
  if (error) return "";
  const fs::path prefix = exe.parent_path().parent_path();
  // The package file tells an installed SDK from a build tree; a failed lookup counts as not
  // installed.
  if (!fs::exists(prefix / SE_INSTALL_PACKAGE_DIR / "ModuleSDKConfig.cmake", error)) return "";
  return prefix.string();
}

int RunNew(const NewOptions& options) {
  const std::string& name = options.name;
  // Checked before any path is made from the name, which serves as the default folder and is
  // passed to the skeleton.
  if (!IsValidModuleName(name)) {
    std::cerr << "sehost new: \"" << name << "\" is not a module name. Use a letter, then "
              << "letters, digits and underscores, at most " << kMaxModuleNameLength
              << " characters (for example MyGain or my_gain): the name becomes a C++ class, a "
                 "CMake target and the plug-in's file name.\n";
    return kExitUsage;
  }
  if (IsSdkHeaderName(name)) {
    std::cerr << "sehost new: \"" << name << "\" is the name of one of the SDK's headers: the "
              << "skeleton's " << name << ".h, beside the sources, would be included instead "
              << "of the SDK's header of that name. Choose another name (for example " << name
              << "_module).\n";
    return kExitUsage;
  }
  const fs::path dir = options.dir.empty() ? fs::path(name) : fs::path(options.dir);
  const std::string prefix = InstalledPrefix();
  // An empty prefix is allowed here; the closing message then tells the user to set $MODULE_SDK.
  const std::vector<SkeletonFile> files = ModuleSkeleton(name, prefix);

  // Nothing is written unless every file can be: an author's work is never overwritten.
  std::error_code error;
  // A missing folder passes and is created later; an existing one passes too, whatever else it
  // holds, as the next loop looks for clashes file by file.
  if (fs::exists(dir, error) && !fs::is_directory(dir, error)) {
    std::cerr << "sehost new: " << dir.string()
              << " exists and is not a folder. Choose another folder with --dir.\n";
    return kExitFailure;
  }
  // A loop of its own, ahead of the writing one: a clash on the last file must be found before the
  // first is written.
  for (const SkeletonFile& file : files) {
    if (fs::exists(dir / file.name, error)) {
      std::cerr << "sehost new: " << (dir / file.name).string()
                << " already exists; nothing was written. Choose another folder with --dir, or "
                   "move the file away.\n";
      return kExitFailure;
    }
  }
  // Makes missing parent folders too, and accepts a folder that is already there.
  fs::create_directories(dir, error);
  if (error) {
    std::cerr << "sehost new: cannot create the folder " << dir.string() << ": " << error.message()
              << "\n";
    return kExitFailure;
  }
  for (const SkeletonFile& file : files) {
    const fs::path path = dir / file.name;
    // Binary mode keeps the template's line ends as they are on every platform.
    std::ofstream out(path, std::ios::binary);
    out << file.text;
    // Closed before the test, because buffered text may reach the disk only now: a full disk would
    // otherwise go unnoticed. A file that could not be opened fails the same test.
    out.close();
    if (!out) {
      std::cerr << "sehost new: cannot write " << path.string() << "\n";
      return kExitFailure;
    }
  }

  std::cout << "Wrote the module " << name << " (class " << ModuleClassName(name) << ") in "
            << dir.string() << ":\n";
  for (const SkeletonFile& file : files) std::cout << "  " << (dir / file.name).string() << "\n";
  if (prefix.empty()) {
    std::cout << "Its presets find the SDK in $MODULE_SDK: set it to where the SDK is installed "
                 "(or edit CMakePresets.json).\n";
  }
  // The folder is quoted for the shell, so that the printed line can be pasted even when the path
  // contains a space.
  std::cout << "Build it and check it (presets linux, linux-debug, win32):\n"
            << "  cd " << se_host::ShellQuoted(dir.string()) << "\n"
            << "  cmake --workflow --preset linux\n";
  return kExitOk;
}

}  // namespace

void AddNewCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<NewOptions>();
  CLI::App* command = app.add_subcommand(
      "new", "Write the skeleton of a new module: source, header, CMakeLists.txt and README.");
  // The parser only demands that a name is present; RunNew judges its form and returns the usage
  // status itself.
  command->add_option("NAME", options->name, "The module's name (MyGain, my_gain, ...)")
      ->required();
  command->add_option("--dir", options->dir, "The folder to write into (default: ./NAME)");
  command->footer(kExitStatusHelp);
  // RunNew's result reaches main through `status`, which must still exist when the parser runs
  // this.
  command->callback([options, &status] { status = RunNew(*options); });
}

}  // namespace sehost
