// The host conversations with the built plug-in files, loaded as the host loads them: the corpus
// replayed through this runs the real libraries (and under valgrind, their memory use).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host_conversation.h"
#include "plugin_library.h"

namespace {

std::unique_ptr<se_host::PluginLibrary> LoadOrExit(const char* path) {
  std::string error;
  std::unique_ptr<se_host::PluginLibrary> library = se_host::PluginLibrary::Load(path, &error);
  if (!library) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  return library;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<se_host::PluginLibrary> tovrin = LoadOrExit(SE_TOVRIN_PATH);
  static const std::unique_ptr<se_host::PluginLibrary> kettra = LoadOrExit(SE_KETTRA_PATH);
  se_fuzz::RunHostConversation({tovrin->Entry(), kettra->Entry()}, data, size);
  return 0;
}
