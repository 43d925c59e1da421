// sehost lv2-ttl PLUGIN: the Turtle of the plug-in's LV2 bundle, made from its description.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "commands.h"
#include "lv2_turtle.h"
#include "module_description.h"
#include "plugin_description.h"

namespace sehost {
namespace {

// Writes the two Turtle files of a plug-in's LV2 bundle from the module's own description, and on
// request a C++ source file that defines the URI. The parser checks the name and the URI first;
// RunLv2Ttl then fills in the defaults, reads the description, makes both texts in memory and only
// then touches the disk. Each step that fails prints its reason and ends the command, so a refused
// description or URI leaves no folder behind.
struct Lv2TtlOptions {
  std::string plugin;
  std::string bundle;
  std::string uri;
  std::string binary;
  std::string name;
  std::string uri_source;
};

// NAME.ttl must land inside the bundle, so the name may not climb out of it or into a folder.
CLI::Validator PlainFileName() {
  // A validator accepts by returning an empty string; any other text is the error the parser
  // shows. main answers such an error with kExitUsage.
  return CLI::Validator(
      [](std::string& text) {
        // "a/b" and "a\b" are refused on every platform, while "a.b" passes. An empty name passes
        // too, and RunLv2Ttl then derives one.
        const bool plain =
            text.find_first_of("/\\") == std::string::npos && text != "." && text != "..";
        return plain ? std::string()
                     : "'" + text +
                           "' is not a plain file name: the bundle's files are written inside "
                           "the bundle's folder, so give a name without '/' or '\\' (pick the "
                           "folder with --bundle)";
      },
      "", "plain file name");
}

// Taken by value, because the defaults are filled in on this copy.
int RunLv2Ttl(Lv2TtlOptions options) {
  const std::filesystem::path plugin_path(options.plugin);
  // The name comes first, since the other two defaults are built from it: "out/gain.so" gives
  // gain, gain.lv2 and gain_lv2.so. The default bundle is relative to the current folder, not to
  // the plug-in's.
  if (options.name.empty()) options.name = plugin_path.stem().string();
  if (options.bundle.empty()) options.bundle = options.name + ".lv2";
  if (options.binary.empty()) options.binary = options.name + "_lv2.so";

  ModuleDescriptor descriptor{};
  se_host::ModuleDescription module;
  // The limit is fixed at 5000 ms; `info` passes its adjustable timeout in this place.
  if (!DescribePluginFile("lv2-ttl", options.plugin, 5000, &descriptor, &module))
    return kExitFailure;
  for (const std::string& fault : module.faults) {
    std::cerr << "sehost lv2-ttl: " << options.plugin << ": " << fault << "\n";
  }
  // Stricter than `info`, which prints a description despite most faults: here a single fault
  // stops the command before anything is written.
  if (!module.has_properties || !module.faults.empty()) {
    std::cerr << "sehost lv2-ttl: " << options.plugin
              << ": its description cannot be trusted, so no Turtle was written; `sehost info "
              << options.plugin << "` shows what it says\n";
    return kExitFailure;
  }

  std::string error;
  se_host::Lv2TurtleRequest request;
  request.uri = options.uri;
  request.binary = options.binary;
  // The same string names the file on disk below, so the Turtle and the folder agree on it.
  request.plugin_file = options.name + ".ttl";
  request.source = plugin_path.filename().string();
  se_host::Lv2Turtle turtle;
  if (!se_host::MakeLv2Turtle(module, request, &turtle, &error)) {
    std::cerr << "sehost lv2-ttl: " << options.plugin << ": " << error << "\n";
    return kExitFailure;
  }

  std::error_code code;
  // With an error code this overload reports failure without throwing, and a folder that already
  // exists is no error.
  std::filesystem::create_directories(options.bundle, code);
  if (code) {
    std::cerr << "sehost lv2-ttl: " << options.bundle
              << ": cannot make the bundle's folder: " << code.message() << "\n";
    return kExitFailure;
  }
  const std::filesystem::path bundle(options.bundle);
  const std::string manifest = (bundle / "manifest.ttl").string();
  const std::string plugin_file = (bundle / request.plugin_file).string();
  // The plug-in's file is written only once the manifest has been, so `error` holds the message of
  // the one write that failed.
  if (!se_host::WriteFileAtomically(manifest, turtle.manifest, &error) ||
      !se_host::WriteFileAtomically(plugin_file, turtle.plugin, &error)) {
    std::cerr << "sehost lv2-ttl: " << error << "\n";
    return kExitFailure;
  }
  if (!options.uri_source.empty()) {
    std::string escaped;
    // Quotes and backslashes would end or alter the C++ literal, so each gets a backslash before
    // it: a"b becomes a\"b. The URI is read from the result, since --uri may have been left out.
    for (const char c : turtle.uri) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    // The extern declaration must come first: a const at namespace scope is otherwise local to its
    // source file, and the bridge library could not link to it.
    const std::string source =
        "// The plug-in's URI, made by sehost lv2-ttl with the Turtle.\n"
        "extern const char se_lv2_plugin_uri[];\n"
        "const char se_lv2_plugin_uri[] = \"" +
        escaped + "\";\n";
    if (!se_host::WriteFileAtomically(options.uri_source, source, &error)) {
      std::cerr << "sehost lv2-ttl: " << error << "\n";
      return kExitFailure;
    }
  }
  // Printed after every write has worked: the URI on the first line, then the two paths. The
  // --uri-source file is not listed.
  std::cout << turtle.uri << "\n" << manifest << "\n" << plugin_file << "\n";
  return kExitOk;
}

}  // namespace
// A malformed URI is the command line's fault, refused before the plug-in is read.
CLI::Validator UriText() {
  return CLI::Validator(
      [](std::string& text) {
        std::string error;
        // The reason IsUri gives becomes the parser's message.
        return se_host::IsUri(text, &error) ? std::string() : error;
      },
      "", "URI");
}

void AddLv2TtlCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<Lv2TtlOptions>();
  CLI::App* command = app.add_subcommand(
      "lv2-ttl",
      "Write the Turtle of the plug-in's LV2 bundle (manifest.ttl and NAME.ttl), made from the "
      "module's own description; prints the URI and the files written.");
  command->add_option("PLUGIN", options->plugin, "The plug-in library file")->required();
  command->add_option("--bundle", options->bundle, "The bundle's folder (default: NAME.lv2)");
  // The check runs only when --uri is given; otherwise the request carries an empty URI to
  // MakeLv2Turtle.
  command
      ->add_option("--uri", options->uri,
                   "The plug-in's URI (default: urn:se-module: and the module's id, "
                   "%-encoded)")
      ->check(UriText());
  command
      ->add_option("--name", options->name,
                   "The name of the bundle's files (default: the plug-in file's name "
                   "without its extension)")
      ->check(PlainFileName());
  command->add_option("--binary", options->binary,
                      "The bridge library's file name in the bundle (default: NAME_lv2.so)");
  command->add_option("--uri-source", options->uri_source,
                      "Also write the URI as a C++ definition, for the bridge library's build");
  command->footer(kExitStatusHelp);
  // The callback holds its own share of the options, which keeps them alive until the parser runs
  // it.
  command->callback([options, &status] { status = RunLv2Ttl(*options); });
}

}  // namespace sehost
