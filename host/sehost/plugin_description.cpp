/*
 * Loads a plug-in, creates its module in a test host, copies out what it says about itself and
 * closes it. Crash reporting and the hang watch are set up before the load, so they cover the
 * plug-in's first code too.
 */
#include "plugin_description.h"

#include <iostream>
#include <memory>

#include "crash_report.h"
#include "module_child.h"
#include "plugin_library.h"
#include "se_test_host.h"

namespace sehost {

bool DescribePluginFile(const std::string& command, const std::string& plugin, int timeout_ms,
                        ModuleDescriptor* descriptor, se_host::ModuleDescription* module,
                        std::size_t* threads_left) {
  std::string error;
  ReportModuleCrashes(command, plugin);
  WatchForHangs(command, plugin, timeout_ms, true);
  // Counted before the load, so threads the plug-in starts while loading count as its own.
  const std::size_t threads_before = threads_left ? ThreadsRunning() : 0;
  std::unique_ptr<se_host::PluginLibrary> library = se_host::PluginLibrary::Load(plugin, &error);
  if (!library) {
    std::cerr << "sehost " << command << ": " << error << "\n";
    return false;
  }
  // Declared after `library`, so it is destroyed first, while the module's code is still loaded.
  se_host::TestHost host;
  if (!library->CreateModule(host, &error)) {
    std::cerr << "sehost " << command << ": " << error << "\n";
    return false;
  }
  *descriptor = *host.Descriptor();
  *module = se_host::DescribeModule(host);
  host.Close();
  if (threads_left) {
    *threads_left = ThreadsLeftRunning(threads_before);
    // Its code stays loaded for the thread that still runs it.
    if (*threads_left > 0) (void)library.release();
  }
  return true;
}

}  // namespace sehost
