/*
 * Turns a module name into the texts of a small starter project by filling markers in fixed
 * templates. ModuleSkeleton inserts the name unchecked into C++, CMake, Markdown and file names,
 * so callers need IsValidModuleName to have accepted it first. It derives the class name from the
 * module name and the header guard from the class name, copies the templates into SkeletonFile
 * records, and runs ReplaceAll over each copy. Nothing is written to disk here; the caller
 * receives names and texts. The templates refer to one another by file, target and preset name, so
 * a change in one may need a matching change in the others.
 */
#include "skeleton_templates.h"

#include <cctype>

namespace sehost {
namespace {

// @NAME@ is the module's name, @CLASS@ its class, @GUARD@ the header guard, @PREFIX@ where the
// SDK is installed (JSON-escaped).
constexpr const char kHeader[] =
    R"(// @NAME@: a plug-in module with one audio Input and one audio Output.
#ifndef @GUARD@
#define @GUARD@

#include <cstdint>

#include "semodule_base.h"

class @CLASS@ : public SEModule_base {
 public:
  explicit @CLASS@(HostCallback host_callback);

  // The module's name, id and about text.
  bool GetModuleProperties(ModuleProperties* props) override;
  // Describes pin `index`; answers false past the last pin.
  bool GetPinProperties(int32_t index, PinProperties* props) override;
  // Reports the Output's status when an input's changes.
  void OnPinStatusChange(SEPin* pin) override;

  // The block routine, installed by the constructor (a plain member function; a virtual one
  // would work too): positions buffer_offset .. buffer_offset + sampleFrames - 1 of every
  // buffer. It must not allocate, block or wait.
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames);

 private:
  // The host writes each audio pin's current buffer address into its variable.
  float* m_input = nullptr;
  float* m_output = nullptr;
};

#endif  // @GUARD@
)";

// The enum values are the indices GetPinProperties answers for, so a further audio pin takes a new
// enumerator, a new case and a new buffer variable in kHeader. The texts are arrays at namespace
// scope, so the pointers stored in props stay valid after the call returns. As with every template
// here, the raw string ends at the first closing parenthesis followed directly by a double quote,
// so the generated text cannot contain that pair.
constexpr const char kSource[] = R"(#include "@NAME@.h"

namespace {

enum Pin : int32_t { kInput = 0, kOutput = 1 };

const char kName[] = "@NAME@";
const char kAbout[] =
    "@NAME@\n"
    "Copies its Input to its Output";

}  // namespace

@CLASS@::@CLASS@(HostCallback host_callback) : SEModule_base(host_callback) {
  SetProcessFunction(&@CLASS@::ProcessBlock);
}

bool @CLASS@::GetModuleProperties(ModuleProperties* props) {
  props->name = kName;
  props->id = kName;
  props->about = kAbout;
  return true;
}

bool @CLASS@::GetPinProperties(int32_t index, PinProperties* props) {
  switch (index) {
    case kInput:
      props->variable = &m_input;
      props->direction = DIR_IN;
      props->datatype = DT_AUDIO;
      props->name = "Input";
      props->default_value = "0";
      return true;
    case kOutput:
      props->variable = &m_output;
      props->direction = DIR_OUT;
      props->datatype = DT_AUDIO;
      props->name = "Output";
      return true;
    default:
      return false;
  }
}

void @CLASS@::OnPinStatusChange(SEPin*) {
  SEPin* input = GetPin(kInput);
  SEPin* output = GetPin(kOutput);
  if (!input || !output || !output->IsBound()) return;
  // A copy changes exactly when its Input does.
  output->TransmitStatus(SampleClock(), input->Status());
}

void @CLASS@::ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
  const float* in = m_input;
  float* out = m_output;
  if (!in || !out) return;
  in += buffer_offset;
  out += buffer_offset;
  for (int32_t i = 0; i < sampleFrames; ++i) out[i] = in[i];
}

// The library's one export, `main`: each call creates one module.
SE_DEFINE_MODULE_MAIN(@CLASS@)
)";

// The ${...} and $<...> forms reach the generated file untouched, because only the @...@ markers
// are replaced. The target carries the suffix _plugin while OUTPUT_NAME keeps the bare name, so a
// module called test still builds test.so without claiming CMake's reserved target name test. When
// the emulator variable is empty, being unquoted it drops out of the test command, which then
// starts sehost directly.
constexpr const char kCMakeLists[] =
    R"(# The plug-in library @NAME@ (@NAME@.so on Linux, @NAME@.dll for 32-bit Windows), built against
# the installed Module SDK, which CMakePresets.json names. Configure, build and check it with one
# of the presets linux, linux-debug (with the SDK's diagnostic checks) or win32:
#   cmake --workflow --preset linux
cmake_minimum_required(VERSION 3.25)
project(@NAME@ LANGUAGES CXX)

find_package(ModuleSDK 0.1 CONFIG REQUIRED)

se_add_plugin(TARGET @NAME@_plugin OUTPUT_NAME @NAME@ SOURCES @NAME@.cpp)
target_compile_options(@NAME@_plugin PRIVATE -Wall -Wextra -Wpedantic)
# An LV2 bundle of it too (plugins/lv2/@NAME@.lv2), where the LV2 headers are installed.
if(SE_LV2_INCLUDE_DIR AND TARGET ModuleSDK::sehost AND NOT WIN32)
  se_add_lv2_bundle(PLUGIN @NAME@_plugin)
endif()

# ctest runs the SDK's checks on the plug-in; on a Windows DLL under wine, where wine is installed.
enable_testing()
if(TARGET ModuleSDK::sehost AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
  add_test(NAME validate COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:ModuleSDK::sehost>
                                 validate $<TARGET_FILE:@NAME@_plugin>)
elseif(CMAKE_CROSSCOMPILING)
  message(STATUS "No wine on this machine: the DLL is built, but ctest does not check it")
endif()
)";

// MODULE_SDK, set once in the hidden preset, is the prefix of the installed SDK; the 32-bit
// Windows package lies in its i686-w64-mingw32 folder.
constexpr const char kPresets[] = R"({
  "version": 6,
  "cmakeMinimumRequired": { "major": 3, "minor": 25, "patch": 0 },
  "configurePresets": [
    {
      "name": "sdk",
      "hidden": true,
      "binaryDir": "${sourceDir}/build/${presetName}",
      "environment": { "MODULE_SDK": "@PREFIX@" }
    },
    {
      "name": "linux",
      "displayName": "Linux, optimised",
      "inherits": "sdk",
      "cacheVariables": { "CMAKE_BUILD_TYPE": "Release", "CMAKE_PREFIX_PATH": "$env{MODULE_SDK}" }
    },
    {
      "name": "linux-debug",
      "displayName": "Linux, unoptimised, with the SDK's diagnostic checks",
      "inherits": "sdk",
      "cacheVariables": { "CMAKE_BUILD_TYPE": "Debug", "CMAKE_PREFIX_PATH": "$env{MODULE_SDK}" }
    },
    {
      "name": "win32",
      "displayName": "32-bit Windows DLL (mingw-w64 i686), optimised; checked under wine",
      "inherits": "sdk",
      "toolchainFile": "$env{MODULE_SDK}/i686-w64-mingw32/lib/cmake/ModuleSDK/toolchain-win32.cmake",
      "cacheVariables": { "CMAKE_BUILD_TYPE": "Release" }
    }
  ],
  "buildPresets": [
    { "name": "linux", "configurePreset": "linux" },
    { "name": "linux-debug", "configurePreset": "linux-debug" },
    { "name": "win32", "configurePreset": "win32" }
  ],
  "testPresets": [
    { "name": "linux", "configurePreset": "linux", "output": { "outputOnFailure": true } },
    { "name": "linux-debug", "configurePreset": "linux-debug", "output": { "outputOnFailure": true } },
    { "name": "win32", "configurePreset": "win32", "output": { "outputOnFailure": true } }
  ],
  "workflowPresets": [
    {
      "name": "linux",
      "steps": [
        { "type": "configure", "name": "linux" },
        { "type": "build", "name": "linux" },
        { "type": "test", "name": "linux" }
      ]
    },
    {
      "name": "linux-debug",
      "steps": [
        { "type": "configure", "name": "linux-debug" },
        { "type": "build", "name": "linux-debug" },
        { "type": "test", "name": "linux-debug" }
      ]
    },
    {
      "name": "win32",
      "steps": [
        { "type": "configure", "name": "win32" },
        { "type": "build", "name": "win32" },
        { "type": "test", "name": "win32" }
      ]
    }
  ]
}
)";

// Repeats method names, preset names and output folders that the other templates define, so it has
// to follow when those change.
constexpr const char kReadme[] = R"(# @NAME@

A plug-in module written with the Module SDK. As generated it copies its audio Input to its
audio Output; `@NAME@.cpp` is where it does more.

- `@NAME@.h`, `@NAME@.cpp` — the module class `@CLASS@`: its texts (`GetModuleProperties`),
  its pins (`GetPinProperties`), their statuses (`OnPinStatusChange`) and its block routine
  (`ProcessBlock`), and the library's export (`SE_DEFINE_MODULE_MAIN`).
- `CMakeLists.txt` — finds the installed SDK and builds the plug-in with `se_add_plugin`, which
  exports `main` alone, and, where the LV2 headers are installed, `plugins/lv2/@NAME@.lv2`, an
  LV2 bundle of it, with `se_add_lv2_bundle`; its test checks the plug-in with the SDK's host,
  `sehost validate`.
- `CMakePresets.json` — where the SDK is installed (`MODULE_SDK`), and one preset per target.

Build it and check it, each in `build/<preset>/plugins/`:

```sh
cmake --workflow --preset linux         # @NAME@.so
cmake --workflow --preset linux-debug   # @NAME@.so with the SDK's diagnostic checks
cmake --workflow --preset win32         # @NAME@.dll for 32-bit Windows, checked under wine
```

The `win32` preset needs the SDK's Windows package in `$MODULE_SDK/i686-w64-mingw32` and
Debian's mingw-w64 compilers; without wine the DLL is built but not checked.
)";

// The text as it stands inside a JSON string.
std::string JsonEscaped(const std::string& text) {
  // Quotes and backslashes gain a backslash, so the path C:\sdk becomes C:\\sdk; without this a
  // Windows path would make the presets file invalid JSON.
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      escaped += "\\u00";
      escaped += kHex[(c >> 4) & 0xF];
      escaped += kHex[c & 0xF];
    } else {
      // Bytes from 0x80 up also come here, so UTF-8 paths pass unchanged. The unsigned cast in the
      // test above matters for them: where char is signed they would be negative and be taken for
      // control characters.
      escaped += c;
    }
  }
  return escaped;
}

// Works in place and resumes the search after the inserted text, so a replacement that contains
// the marker is not expanded again. Putting my_gain (7 characters) at position 3 continues from
// position 10. The marker must not be empty, or the search would match at each position and never
// end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Accepts gain_2 but refuses 2gain, _gain and my-gain. The empty test comes first because the next
// check reads name[0].
bool IsValidModuleName(const std::string& name) {
  if (name.empty() || name.size() > kMaxModuleNameLength) return false;
  // The cast is required: the character functions are undefined for negative values, which bytes
  // above 0x7f have where char is signed.
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

bool IsSdkHeaderName(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // These entries are file stems without .h and must be written in lower case, since they are
  // compared with the lowered name. SEPin therefore matches sepin, while sepin2 does not match.
  for (const char* header : {"semodule_base", "sepin", "se_module_abi", "se_check"}) {
    if (lower == header) return true;
  }
  return false;
}

// Only the letter at the start or after an underscore changes; the rest keep their case, so myGain
// and my_gain both give MyGainModule. The suffix also keeps a name such as class from becoming a
// C++ keyword.
std::string ModuleClassName(const std::string& name) {
  std::string result;
  bool capital = true;
  for (char c : name) {
    if (c == '_') {
      capital = true;
      continue;
    }
    // A digit after an underscore uses up the capital without changing: gain_2x gives
    // Gain2xModule, with the x left small.
    result += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    capital = false;
  }
  return result + "Module";
}

std::vector<SkeletonFile> ModuleSkeleton(const std::string& name, const std::string& sdk_prefix) {
  // From the class name, which has no underscores: a guard with "__" would be reserved.
  const std::string class_name = ModuleClassName(name);
  // For my_gain the class MyGainModule gives MYGAINMODULE_H.
  std::string guard;
  for (char c : class_name) guard += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  guard += "_H";

  // Each template is copied into its own std::string, so the replacements below never touch the
  // constants and the function can be called repeatedly.
  std::vector<SkeletonFile> files = {{name + ".h", kHeader},
                                     {name + ".cpp", kSource},
                                     {"CMakeLists.txt", kCMakeLists},
                                     {"CMakePresets.json", kPresets},
                                     {"README.md", kReadme}};
  // Without a known prefix the presets take MODULE_SDK from the environment they run in.
  const std::string prefix = sdk_prefix.empty() ? "$penv{MODULE_SDK}" : JsonEscaped(sdk_prefix);
  // The prefix goes last, so a folder whose path happens to contain @NAME@ or another earlier
  // marker is kept as given. A valid name has no @, so the earlier replacements cannot create new
  // markers. A marker that a file lacks is simply not found.
  for (SkeletonFile& file : files) {
    ReplaceAll(file.text, "@NAME@", name);
    ReplaceAll(file.text, "@CLASS@", class_name);
    ReplaceAll(file.text, "@GUARD@", guard);
    ReplaceAll(file.text, "@PREFIX@", prefix);
  }
  return files;
}

}  // namespace sehost
