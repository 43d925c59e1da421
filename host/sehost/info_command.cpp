// sehost info PLUGIN [--json]: the descriptor, the module's texts and its pin table.
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "check_runner.h"
#include "commands.h"
#include "module_child.h"
#include "module_description.h"
#include "module_output.h"
#include "plugin_description.h"
#include "text_table.h"

namespace sehost {
namespace {

// Describes one plug-in, as a text table or as one JSON object. RunInfo runs on both sides of a
// process split: without a ledger in as_child it hands the command line to RunCommandInChild, and
// with one it is the child that reads the description. The child sends warnings and faults to
// stderr and the description to stdout, through PrintText or Json, which share Hex and Repeats. A
// description with faults can still be printed, so the exit status, not the output, says whether
// it was complete.
struct InfoOptions {
  std::string plugin;
  bool json = false;
  int timeout_ms = se_validate::kDefaultTimeoutMs;
  std::string as_child;  // the ledger, when this is the child that runs the module
};

std::string Hex(uintptr_t word) {
  // Room for "0x", two digits for each byte of the word and the closing null: 2 + 16 + 1 = 19
  // characters where uintptr_t has 8 bytes.
  char text[2 + 2 * sizeof word + 1];
  // The width is a minimum of 8 digits, padded with zeros: 0x1234 prints as 0x00001234. A wider
  // word prints all its digits, and the buffer has room for them.
  std::snprintf(text, sizeof text, "0x%0*llx", static_cast<int>(2 * sizeof(uint32_t)),
                static_cast<unsigned long long>(word));
  return text;
}

// Only the last pin described repeats; PF_REPEATS anywhere else does nothing, so the table
// must not say it works there.
bool Repeats(const se_host::ModuleDescription& module, const se_host::PinDescription& pin) {
  // Compares addresses, not contents, so `pin` must be a reference to an element of module.pins; a
  // copy of the last pin would answer false.
  return pin.repeats() && &pin == &module.pins.back();
}

// A module's text on the terminal: whole, its control characters escaped (\xNN), so that no
// text can move the cursor or end a line where sehost did not.
std::string Shown(const std::string& text) { return se_host::ShownText(text, std::string::npos); }

nlohmann::json Json(const std::string& path, const ModuleDescriptor& descriptor,
                    const se_host::ModuleDescription& module) {
  nlohmann::json pins = nlohmann::json::array();
  for (const se_host::PinDescription& pin : module.pins) {
    // A pin without a default gets null, which a reader can tell from a default that is an empty
    // text.
    pins.push_back({{"index", pin.index},
                    {"name", pin.name},
                    {"direction", se_host::DirectionName(pin.direction)},
                    {"datatype", se_host::DatatypeName(pin.datatype)},
                    {"default", pin.has_default ? nlohmann::json(pin.default_value) : nullptr},
                    {"flags", pin.flags},
                    {"repeats", Repeats(module, pin)}});
  }
  // The library turns a braced list into an object only when each entry is a pair that starts with
  // a string, so a new entry must keep that shape. The texts go in without Shown, because dump
  // does JSON's own escaping.
  return {{"file", path},
          {"word_size", static_cast<int>(sizeof(void*) * 8)},
          {"magic", Hex(static_cast<uintptr_t>(descriptor.magic))},
          {"version", module.version},
          {"name", module.name},
          {"id", module.id},
          {"about", module.about},
          {"pins", pins},
          {"sehost_version", SE_SDK_VERSION}};
}

void PrintText(std::ostream& out, const std::string& path, const ModuleDescriptor& descriptor,
               const se_host::ModuleDescription& module) {
  out << "Plug-in     " << path << "\n"
      << "Descriptor  " << sizeof(void*) * 8 << "-bit words, magic "
      << Hex(static_cast<uintptr_t>(descriptor.magic)) << " (\"{PES\"), version " << module.version
      << "\n"
      << "Name        " << Shown(module.name) << "\n"
      << "Id          " << Shown(module.id) << "\n";
  // The text is split before Shown sees it, since Shown would escape the line ends too. "a\nb"
  // thus prints as two rows, the second indented to line up under the first.
  std::istringstream about(module.about);
  std::string line;
  bool first = true;
  while (std::getline(about, line)) {
    out << (first ? "About       " : "            ") << Shown(line) << "\n";
    first = false;
  }
  // An empty text gives getline nothing, so the loop never ran and the label is printed alone.
  if (first) out << "About\n";

  out << "\nPins\n";
  se_host::TextTable table(
      {"index", "name", "direction", "datatype", "default", "flags", "repeats"});
  for (const se_host::PinDescription& pin : module.pins) {
    table.AddRow({std::to_string(pin.index), Shown(pin.name), se_host::DirectionName(pin.direction),
                  se_host::DatatypeName(pin.datatype),
                  pin.has_default ? "\"" + Shown(pin.default_value) + "\"" : "(none)",
                  std::to_string(pin.flags),
                  Repeats(module, pin) ? "yes"
                  : pin.repeats()      ? "no (not the last pin)"
                                       : "no"});
  }
  table.Print(out, "  ");
  if (module.pins.empty()) out << "  (the module describes no pins)\n";
}

int RunInfo(const InfoOptions& options, const std::vector<std::string>& words) {
  // The parent stops here with the child's result; everything below runs in the child only.
  if (options.as_child.empty()) return RunCommandInChild("info", options.plugin, words, 0);
  BeginChild(options.as_child);
  // Needs its name: an unnamed temporary would be destroyed at the end of this statement, before
  // the module is described.
  ModuleOutputToStderr module_output("sehost info: " + options.plugin + ": the module wrote: ");
  ModuleDescriptor descriptor{};
  se_host::ModuleDescription module;
  std::size_t threads_left = 0;
  if (!DescribePluginFile("info", options.plugin, options.timeout_ms, &descriptor, &module,
                          &threads_left)) {
    return kExitFailure;
  }
  // Not a reason to stop: the description is still printed, and the return at the end turns this
  // into a failure.
  if (threads_left > 0) {
    std::cerr << "sehost info: " << options.plugin << ": " << ThreadsLeftMessage(threads_left)
              << "\n";
  }
  if (!module.has_properties) {
    std::cerr << "sehost info: " << options.plugin
              << ": the module answered 0 to OP_GET_MODULE_PROPERTIES, so it has no name, id or "
                 "about text. Either it answered false, or it failed inside the request (the "
                 "framework answers 0 for a GetModuleProperties that throws). Have "
                 "GetModuleProperties write the three texts and answer true, without throwing.\n";
  }
  // Texts that could not be read are shown empty; a pin list without end is not shown.
  for (const std::string& fault : module.faults) {
    std::cerr << "sehost info: " << options.plugin << ": " << fault << "\n";
  }
  // Leaves before either printer, so stdout stays empty; the faults above are all the user gets.
  if (module.endless_pins) return kExitFailure;
  if (options.json) {
    // With `replace`, bytes that are not valid UTF-8 come out as U+FFFD; the default handler would
    // throw on them.
    std::cout << Json(options.plugin, descriptor, module)
                     .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
              << "\n";
  } else {
    PrintText(std::cout, options.plugin, descriptor, module);
  }
  return module.has_properties && module.faults.empty() && threads_left == 0 ? kExitOk
                                                                             : kExitFailure;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& status, const std::vector<std::string>& words) {
  // Shared with the callback, which runs during app.parse, after this function has returned.
  // `status` and `words` are captured by reference and must outlive that parse; main owns both.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand(
      "info", "Describe a plug-in: its descriptor, the module's texts and its pin table.");
  info->add_option("PLUGIN", options->plugin, "The plug-in library file")->required();
  info->add_flag("--json", options->json, "Print one JSON object instead of the table");
  AddModuleChildOptions(*info, options->timeout_ms, options->as_child);
  info->footer(std::string(kModuleChildHelp) + "\n" + kExitStatusHelp);
  info->callback([options, &status, &words] { status = RunInfo(*options, words); });
}

}  // namespace sehost
