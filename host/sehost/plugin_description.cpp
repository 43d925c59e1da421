/*
 * Loads a plug-in, creates its module in a temporary host and copies out what it says about
 * itself. On failure the outputs are left untouched.
 */
#include "plugin_description.h"

#include <iostream>
#include <memory>

#include "crash_report.h"
#include "plugin_library.h"
#include "se_test_host.h"

namespace sehost {

bool DescribePluginFile(const std::string& command, const std::string& plugin,
                        ModuleDescriptor* descriptor, se_host::ModuleDescription* module) {
  std::string error;
  // Set before the load, which can already run plug-in code.
  ReportModuleCrashes(command, plugin);
  WatchForHangs(command, plugin, 5, true);
  std::unique_ptr<se_host::PluginLibrary> library = se_host::PluginLibrary::Load(plugin, &error);
  if (!library) {
    std::cerr << "sehost " << command << ": " << error << "\n";
    return false;
  }
  se_host::TestHost host;
  if (!library->CreateModule(host, &error)) {
    std::cerr << "sehost " << command << ": " << error << "\n";
    return false;
  }
  *descriptor = *host.Descriptor();
  *module = se_host::DescribeModule(host);
  // Closed after both copies are taken, while `library` is still held.
  host.Close();
  return true;
}

}  // namespace sehost
